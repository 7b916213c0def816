#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $MORAVELIX_BUILD_DIR).
# It prints one line a step; the compiler's output goes to build/logs/build.log
# and is shown (its end) only when the build fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORAVELIX_BUILD_DIR:-$here/build}

bash "$here/scripts/setup.sh"

mkdir -p "$build/logs"
log=$build/logs/build.log
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
echo "Building into $build (log: $log)" >&2
{
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$here" -B "$build" "${generator[@]}" -DMORAVELIX_WERROR=ON "$@"
  else
    cmake -S "$here" -B "$build" -DMORAVELIX_WERROR=ON "$@"
  fi
  cmake --build "$build" -j "$(nproc)"
} >"$log" 2>&1 || {
  status=$?
  echo "The build failed; the end of $log:" >&2
  grep -E -m 20 'error|Error' "$log" >&2 || true
  echo "..." >&2
  tail -n 40 "$log" >&2
  exit "$status"
}
