#!/usr/bin/env bash
# Installs what is missing, builds Vellumine and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VELLUMINE_BUILD_DIR:-$root/build}"

"$root/scripts/install-dependencies.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target vellumine
exec "$build/src/app/vellumine" "$@"
