#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, then the acceptance walk on an X server of its
# own (scripts/acceptance.sh); then builds the kernel, fitting, optimiser, runtime, file and view tests
# again with AddressSanitizer and UndefinedBehaviorSanitizer (a double cast to an integer it does not fit
# included) in build-asan/ and runs them there, and the kernel tests with ThreadSanitizer in build-tsan/,
# on 8 threads and striped whatever their size (MORVALIS_SANITIZER_PASS=0 leaves both passes out while
# iterating); any report of either fails its test. Last, each fuzz program of fuzz/ runs for 20 s. Every
# build treats warnings as errors.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
build=${MORVALIS_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVALIS_WERROR=ON >/dev/null
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
# The acceptance walk on an X server of its own, which fails when Xvfb cannot start; its screenshots in
# $build/screenshots/.
scripts/acceptance.sh --build "$build"

[ "${MORVALIS_SANITIZER_PASS:-1}" = 0 ] && exit 0
asan=${MORVALIS_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMORVALIS_SANITIZE=address,undefined,float-cast-overflow -DMORVALIS_WERROR=ON -DMORVALIS_BUILD_BENCH=OFF \
  "-DMORVALIS_TEST_DIRS=kernels;fitting;optimizer;runtime;files;view" >/dev/null
# Set before the build too: listing the tests runs the programs.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
cmake --build "$asan"
ctest --test-dir "$asan" --output-on-failure -j "$(nproc)"

# The kernel tests with ThreadSanitizer, which slows them some hundredfold: tests/kernels/threadChecks.cpp
# starts each on 8 threads with every pass striped, and the Stop test sizes its runs down under it. The
# first race ends its test with a failure. Left out: the two tables of every map, distance, way of
# counting, layout and thread count, CorrelationTable.EveryMapDistanceWayAndThreadCountGivesTheReference
# and CorrelationMomentsTable.EveryMapDistanceMemoryAndThreadCountGivesTheReference (about 186 s and 36 s
# under it), whose threaded paths the Correlation and CorrelationMoments tests run on 8 threads; and all
# four tests of CorrelationMemory and CorrelationProgress.
tsan=${MORVALIS_TSAN_BUILD_DIR:-build-tsan}
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVALIS_SANITIZE=thread \
  -DMORVALIS_WERROR=ON -DMORVALIS_BUILD_BENCH=OFF -DMORVALIS_TEST_DIRS=kernels >/dev/null
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}
cmake --build "$tsan" --target test_kernels
tables='^(Correlation(Moments)?Table\.EveryMap|Correlation(Memory|Progress)\.)'
ctest --test-dir "$tsan" --output-on-failure -j "$(nproc)" -E "$tables"

# Each fuzz program for 20 s, side by side (MORVALIS_FUZZ_PASS=0 leaves them out; scripts/fuzz.sh for
# longer runs).
[ "${MORVALIS_FUZZ_PASS:-1}" = 0 ] && exit 0
scripts/fuzz.sh 20
