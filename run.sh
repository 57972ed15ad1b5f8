#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts Morvalis with the given arguments.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/install-deps.sh"
build=${MORVALIS_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target morvalis
exec "$build/src/morvalis" "$@"
