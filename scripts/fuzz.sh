#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/ (or
# $MORAVELIX_FUZZ_BUILD_DIR) and runs each for a fixed time, starting from
# its seed corpus. The mutations come from a fixed seed, so a run from a
# fresh build-fuzz/ follows the same sequence of inputs on every machine (a
# slower machine gets less far along it); --seed picks another sequence for
# a longer search. A crash, a sanitizer report or a failed check of a
# target fails the run; the input that did it is kept in
# build-fuzz/artifacts/ and the log in build-fuzz/logs/.
#
#   scripts/fuzz.sh [--seconds N] [--seed N] [TARGET...]
#
# --seconds N: time per target (default 20). --seed N: the mutations' seed
# (default 1; 0 lets each run pick one). TARGETs (reg_file, mime_text,
# ...; see tests/fuzz/CMakeLists.txt) limit the run to those. To reproduce a
# crash: build-fuzz/bin/fuzz_<target> build-fuzz/artifacts/<file>.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MORAVELIX_FUZZ_BUILD_DIR:-$here/build-fuzz}

seconds=20
seed=1
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --seconds=*) seconds=${1#*=}; shift ;;
    --seed) seed=$2; shift 2 ;;
    --seed=*) seed=${1#*=}; shift ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done

bash "$here/scripts/setup.sh"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DMORAVELIX_FUZZ=ON \
    -DBUILD_TESTING=OFF -DMORAVELIX_BENCH=OFF -DMORAVELIX_WERROR=ON >/dev/null
else
  cmake -S "$here" -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target fuzzers

# Leaks of libraries' one-time globals are not ours (see the file).
export LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"
status=0
ran=0
while read -r name program seeds; do
  if ((${#targets[@]})) && [[ ! " ${targets[*]} " == *" $name "* ]]; then
    continue
  fi
  ran=$((ran + 1))
  work="$build/corpus/$name"
  log="$build/logs/$name.log"
  mkdir -p "$work"
  start=$SECONDS
  # New inputs go to the work corpus; the seeds in the tree stay as they are.
  if "$program" -seed="$seed" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
      "$work" "$seeds" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    echo "fuzz $name: ok, ${runs:-?} inputs in $((SECONDS - start)) s"
  else
    echo "fuzz $name: FAILED (log: $log)"
    grep -A40 -m1 -E 'ERROR: |fuzz check failed|runtime error|deadly signal' "$log" || tail -40 "$log"
    status=1
  fi
done <"$build/fuzzers.txt"
if ((ran == 0)); then
  echo "no fuzz target matches: ${targets[*]}" >&2
  exit 2
fi
exit $status
