#!/usr/bin/env bash
# Unpacks the files the tests take from the npm registry into DIR: the
# CommonMark 0.30 examples and MathJax 3.2.2. Skips what is already there.
set -euo pipefail
dir="${1:?usage: fetch-test-data.sh DIR}"
mkdir -p "$dir"

fetch() {
    local spec="$1" target="$2"
    if [[ -d "$dir/$target" ]]; then
        return
    fi
    local work
    work=$(mktemp -d)
    (cd "$work" && npm pack --silent "$spec" >/dev/null)
    mkdir -p "$dir/$target"
    tar -xzf "$work"/*.tgz -C "$dir/$target" --strip-components=1
    rm -rf "$work"
}

fetch commonmark-spec@0.30.0 commonmark-spec
fetch mathjax@3.2.2 mathjax
