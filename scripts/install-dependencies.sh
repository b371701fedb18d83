#!/usr/bin/env bash
# Installs, from Debian's packages, whatever Vellumine needs that the machine
# lacks: what the build needs (npm too, for the copy of MathJax that the build
# takes from the npm registry and installs with the program) and the fonts the
# program shows conversations with. With --package it also installs what
# building the Debian package needs (dpkg-shlibdeps); with --tests, what the
# test suite needs (a virtual X server, clang for the fuzzers, the checkers
# the built package must satisfy, man for its manual pages, the time-zone
# database that the tests of local times read, and poppler's tools that read
# a saved PDF back); with --bench what
# vellumine-bench compares the loader with (simdjson as the floor, jq,
# Python). Several may be given.
# Safe to run again: when nothing is missing apt is not touched at all.
set -euo pipefail

build_packages=(
    cmake g++ ninja-build pkg-config
    qt6-base-dev qt6-webengine-dev
    libboost-json1.81-dev libmd4c-dev libzip-dev libdeflate-dev zlib1g-dev libicu-dev libre2-dev
)
# Without fonts for the scripts that exports hold (Latin, Greek, Cyrillic, CJK,
# Hangul, emoji) the page shows boxes, and every run of such text costs a
# fallback-font search between the web engine's processes that finds nothing.
runtime_packages=(
    fonts-inter
    fonts-noto-core fonts-noto-cjk fonts-noto-color-emoji
)
test_packages=(
    xvfb xauth python3 libxcb1-dev
    clang libclang-rt-14-dev
    dpkg-dev lintian appstream desktop-file-utils man-db
    tzdata
    poppler-utils
)
package_packages=(
    dpkg-dev
)

bench_packages=(
    libsimdjson-dev jq python3 util-linux
)

wanted=("${build_packages[@]}" "${runtime_packages[@]}")
# Node.js may come from elsewhere than Debian with its own npm; Debian's npm
# package conflicts with such a nodejs, so only ask for it when absent.
if ! command -v npm >/dev/null 2>&1; then
    wanted+=(npm)
fi
for option in "$@"; do
    case "$option" in
    --package)
        wanted+=("${package_packages[@]}")
        ;;
    --tests)
        wanted+=("${test_packages[@]}")
        ;;
    --bench)
        wanted+=("${bench_packages[@]}")
        ;;
    esac
done

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
else
    as_root=(sudo)
fi

echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
