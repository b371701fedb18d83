#!/usr/bin/env bash
# Installs what is missing, then makes the Debian package of Vellumine from a
# Release build of its own, with Debian's compiler and linker flags:
# build/package/vellumine_<version>_<architecture>.deb. Prints the package's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${VELLUMINE_PACKAGE_BUILD_DIR:-$root/build/package}")

"$root/scripts/install-dependencies.sh" --package

# Debian's hardening (fortified functions, stack protector, read-only
# relocations bound at start-up). CMake reads no CPPFLAGS, so the preprocessor
# flags go in front of the compiler's. The file prefix map that dpkg-buildflags
# adds names the folder it runs in: the sources.
cd "$root"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxx_flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
linker_flags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$cxx_flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" \
    -DVELLUMINE_BUILD_TESTS=OFF \
    -DVELLUMINE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build"
# Only the package made now stays in the folder.
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)

package="$build/vellumine_$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")_$(dpkg --print-architecture).deb"
if [[ ! -f "$package" ]]; then
    echo "build-package.sh: cpack made no $package" >&2
    exit 1
fi
echo "$package"
