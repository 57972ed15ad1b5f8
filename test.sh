#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, then the acceptance walk on an X server of its
# own (scripts/acceptance.sh); then builds the kernel, fitting, optimiser, runtime and file tests again
# with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/ and runs them there
# (MORVALIS_SANITIZER_PASS=0 leaves that pass out while iterating); last, each fuzz program of fuzz/ runs
# for 20 s. Every build treats warnings as errors.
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
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVALIS_SANITIZE=address,undefined \
  -DMORVALIS_WERROR=ON -DMORVALIS_BUILD_BENCH=OFF "-DMORVALIS_TEST_DIRS=kernels;fitting;optimizer;runtime;files" >/dev/null
# Set before the build too: listing the tests runs the programs.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
cmake --build "$asan"
ctest --test-dir "$asan" --output-on-failure -j "$(nproc)"

# Each fuzz program for 20 s, side by side (MORVALIS_FUZZ_PASS=0 leaves them out; scripts/fuzz.sh for
# longer runs).
[ "${MORVALIS_FUZZ_PASS:-1}" = 0 ] && exit 0
scripts/fuzz.sh 20
