#!/usr/bin/env bash
# Builds the fuzz programs of fuzz/ (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# in build-fuzz/ (or $MORVALIS_FUZZ_BUILD_DIR) and runs them side by side for the given seconds each
# (default 60):
#   scripts/fuzz.sh [seconds] [target...]      targets: textSeries imageFile tiffDescription
#                                                       kernelTable preferences expression
# Each corpus grows in build-fuzz/corpus/<target>, started from the seeds the program writes and from
# fuzz/corpus/<target>; a crash, hang or leak is saved in build-fuzz/crashes/<target>/ and makes the
# script fail. Replay one with: build-fuzz/fuzz/fuzz_<target> <file>.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(textSeries imageFile tiffDescription kernelTable preferences expression)

# Absolute: a fuzz program may change its current folder (the preferences are read from it).
build=$(realpath -m "${MORVALIS_FUZZ_BUILD_DIR:-build-fuzz}")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DMORVALIS_FUZZ=ON -DMORVALIS_SANITIZE=address,undefined -DMORVALIS_WERROR=ON -DMORVALIS_BUILD_TESTS=OFF \
  -DMORVALIS_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus" "$build/crashes/$t"
  MORVALIS_FUZZ_SEEDS=$corpus "$build/fuzz/fuzz_$t"
  if [ -d "fuzz/corpus/$t" ]; then cp -n "fuzz/corpus/$t"/* "$corpus"/ 2>/dev/null || true; fi
  # An input that takes a minute is a hang; a shorter limit would flag slow runs on a busy machine.
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/crashes/$t/" "$corpus" >"$build/$t.log" 2>&1 &
done
status=0
wait || true
for t in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$' || echo '?')
  found=$(find "$build/crashes/$t" -type f | wc -l)
  echo "fuzz $t: ${seconds} s, $runs executions, $found crash/hang/leak files in $build/crashes/$t"
  if [ "$runs" = '?' ] || grep -q -E 'ERROR|runtime error:|SUMMARY:' "$build/$t.log"; then
    status=1
    grep -m3 -E 'ERROR:|runtime error:|SUMMARY:' "$build/$t.log" | sed 's/^/    /'
  fi
done
exit $status
