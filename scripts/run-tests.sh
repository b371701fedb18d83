#!/usr/bin/env bash
# Installs what is missing, builds Vellumine with its tests and runs the whole
# suite headless under a virtual X server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELLUMINE_BUILD_DIR:-$root/build}"

"$root/scripts/install-dependencies.sh" --tests
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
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
