#!/usr/bin/env bash
# Installs, from Debian's packages, whatever Vellumine needs that the machine
# lacks. With --package it also installs what building the Debian package
# needs (dpkg-shlibdeps); with --tests, what the test suite needs (a virtual X
# server, Node.js for test data from the npm registry, clang for the fuzzers,
# and the checkers the built package must satisfy).
# Safe to run again: when nothing is missing apt is not touched at all.
set -euo pipefail

build_packages=(
    cmake g++ ninja-build pkg-config
    qt6-base-dev qt6-webengine-dev
    libboost-json1.81-dev libmd4c-dev libzip-dev libicu-dev
    fonts-inter
)
test_packages=(
    xvfb xauth python3 libxcb1-dev
    clang libclang-rt-14-dev
    dpkg-dev lintian appstream desktop-file-utils
)
package_packages=(
    dpkg-dev
)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--package" ]]; then
    wanted+=("${package_packages[@]}")
fi
if [[ "${1:-}" == "--tests" ]]; then
    wanted+=("${test_packages[@]}")
    # Node.js may come from elsewhere than Debian with its own npm; Debian's
    # npm package conflicts with such a nodejs, so only ask for it when absent.
    if ! command -v npm >/dev/null 2>&1; then
        wanted+=(npm)
    fi
fi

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
