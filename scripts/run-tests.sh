#!/usr/bin/env bash
# Installs what is missing, builds Vellumine with its tests and its Debian
# package, and runs the whole suite headless under a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELLUMINE_BUILD_DIR:-$root/build}"
# The package's own Release build (scripts/build-package.sh); the suite checks
# the package made there.
package_build="$build/package"

"$root/scripts/install-dependencies.sh" --tests
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELLUMINE_PACKAGE_BUILD_DIR="$package_build"
cmake --build "$build"
VELLUMINE_PACKAGE_BUILD_DIR="$package_build" "$root/scripts/build-package.sh"
"$root/scripts/fetch-test-data.sh" "$build/test-data"

# Qt WebEngine's Chromium wants a D-Bus-free, GPU-free setting under Xvfb.
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
xvfb-run -a -s "-screen 0 1600x1200x24" \
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# Hostile input: the suite again under ASan and UBSan, and the fuzz targets for
# a bounded time (scripts/run-hardening-checks.sh). VELLUMINE_HARDENING=0 skips it.
if [[ "${VELLUMINE_HARDENING:-1}" != 0 ]]; then
    VELLUMINE_TEST_DATA_DIR="$build/test-data" "$root/scripts/run-hardening-checks.sh"
fi
