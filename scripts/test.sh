#!/usr/bin/env bash
# Builds everything and runs every test. This is what CI runs:
#   1. the normal build (warnings as errors) and every test;
#   2. the whole tree built with AddressSanitizer and UndefinedBehaviorSanitizer
#      and every test again (scripts/sanitize.sh, build-asan/);
#   3. each fuzz target for a short fixed time (scripts/fuzz.sh, build-fuzz/).
# MORAVELIX_QUICK=1 stops after step 1; MORAVELIX_FUZZ_SECONDS sets the time
# of each fuzz target (default 20).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORAVELIX_BUILD_DIR:-$here/build}

step() {
  local name=$1
  shift
  local start=$SECONDS
  echo "== $name" >&2
  "$@"
  echo "== $name: $((SECONDS - start)) s" >&2
}

step "build" bash "$here/scripts/build.sh"
step "tests" bash -c "cd '$build' && ctest --output-on-failure -j '$(nproc)' --timeout 600"
if [[ "${MORAVELIX_QUICK:-0}" == 1 ]]; then
  exit 0
fi
step "sanitizers" bash "$here/scripts/sanitize.sh"
step "fuzzing" bash "$here/scripts/fuzz.sh" --seconds "${MORAVELIX_FUZZ_SECONDS:-20}"
