#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $MORAVELIX_BUILD_DIR).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORAVELIX_BUILD_DIR:-$here/build}

bash "$here/scripts/setup.sh"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$here" -B "$build" "${generator[@]}" -DMORAVELIX_WERROR=ON "$@"
else
  cmake -S "$here" -B "$build" -DMORAVELIX_WERROR=ON "$@" >/dev/null
fi
cmake --build "$build" -j "$(nproc)"
