#!/usr/bin/env bash
# Builds the whole tree with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (or $MORAVELIX_ASAN_BUILD_DIR) and runs every test there.
# Any sanitizer report fails the run: a test that reports fails (memory
# errors and undefined behaviour stop the program, leaks change its exit
# code), and the reports of every process are also kept in
# build-asan/sanitizer-reports/ and checked at the end, so that a report of
# a program a test started (mailhost, spamengine-check) counts even when the
# test did not look at that program's output.
#
#   scripts/sanitize.sh [CTEST-ARGUMENTS...]
#
# Suppressions: tests/sanitizers/lsan.supp (third-party leaks only).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORAVELIX_ASAN_BUILD_DIR:-$here/build-asan}

if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi

bash "$here/scripts/setup.sh"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# The build runs the test programs too (to list their tests), so the
# options hold from here on.
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"

# Warnings are the normal build's business: with the sanitizers GCC warns
# of things that are not there (-Wmaybe-uninitialized in <regex>, bounds
# warnings), so they do not stop this build.
generator=()
[[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null && generator=(-G Ninja)
# -O1 with line tables only: quicker to build, and enough for the reports'
# stack traces.
flags="-O1 -g1 -DNDEBUG"
cmake -S "$here" -B "$build" "${generator[@]}" -DMORAVELIX_SANITIZE=ON -DMORAVELIX_WERROR=OFF \
  -DMORAVELIX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" >/dev/null
cmake --build "$build" -j "$(nproc)"

status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 1200 "$@") || status=$?

shopt -s nullglob
found=("$reports"/*)
if ((${#found[@]})); then
  echo "Sanitizer reports (${#found[@]}):" >&2
  for f in "${found[@]}"; do
    echo "==== $f" >&2
    cat "$f" >&2
  done
  status=1
fi
exit $status
