#!/usr/bin/env bash
# The acceptance walk on a real X server: Xvfb (1280x1024) with openbox, started as the display walk
# starts them, and the acceptance program (tests/acceptance) run on it through the xcb platform, under gdb
# when gdb is there. Its screenshots go to OUT (default BUILD/screenshots, emptied first), its output to
# OUT/acceptance.log. A walk still running after 20 minutes (a few on an idle machine) is taken for a hang.
#
#   scripts/acceptance.sh [--build DIR] [--out DIR] [--docs]
#
# --build   the build folder (default $MORVALIS_BUILD_DIR or build); configured when it is not yet, and
#           the acceptance program built in it
# --docs    after a passing walk, writes the pictures of docs/ from its screenshots: cut to the windows
#           (or to the window in front), 640 pixels wide at most, in 256 colours
#
# Fails (status 1) when the X server or the window manager cannot start, when a test of the walk fails,
# when the program crashes (the end of its output and the backtrace are printed) or runs too long.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

build="" out="" docs=0
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$(realpath -m "${2:?--build needs a folder}"); shift 2 ;;
    --out) out=$(realpath -m "${2:?--out needs a folder}"); shift 2 ;;
    --docs) docs=1; shift ;;
    *) echo "usage: scripts/acceptance.sh [--build DIR] [--out DIR] [--docs]" >&2; exit 2 ;;
  esac
done
cd "$here" || exit 2
# Without --build, the build folder of ./test.sh and ./run.sh.
[ -n "$build" ] || build=$(realpath -m "${MORVALIS_BUILD_DIR:-build}")
limit=1200
# The screenshots the pictures of docs/ are made from: SCREENSHOT:PICTURE[:active], where "active" keeps
# the window that has the focus alone (else every window shown).
docs_pictures=(10-main-map:main-map 12-box-dialog:box-dialog 14-estimation-window:estimation-window:active
  20-multifractal-window:multifractal-window:active)

note() { echo "acceptance: $*"; }
die() { echo "acceptance: FAILED: $*" >&2; exit 1; }

./scripts/install-deps.sh || die "scripts/install-deps.sh failed"
# shellcheck source=tests/display/launcher.sh
. tests/display/launcher.sh
missing=$(display_tools_missing)
[ -z "$missing" ] || die "missing $missing (scripts/install-deps.sh installs them)"

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null ||
  die "cmake could not configure $build"
targets=(acceptance)
[ $docs = 1 ] && targets+=(acceptance_docs_picture)
cmake --build "$build" --target "${targets[@]}" >/dev/null || die "the acceptance program did not build in $build"
binary=$build/tests/acceptance/acceptance

[ -n "$out" ] || out=$build/screenshots
# Two walks into one folder take turns; the processes the walk starts do not hold the lock.
mkdir -p "$(dirname "$out")"
exec 9>"$out.lock"
flock -w 1200 9 || die "another walk has held $out.lock for 20 minutes"
# The folder is the walk's own, emptied at each run: one that holds anything else is refused.
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -e "$out/acceptance.log" ]; then
  echo "acceptance: $out is not empty and holds no earlier walk" >&2
  exit 2
fi
rm -rf "$out"
mkdir -p "$out/run/runtime" || exit 2
chmod 700 "$out/run/runtime"
log=$out/acceptance.log
: >"$log"

app_pid=""
# Ends the processes this script started, each by its own id.
cleanup() {
  if [ -n "$program_pid" ]; then
    [ -n "$app_pid" ] || app_pid=$(own_process)
    kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  fi
  # The program under gdb, should it outlive gdb: only while that process id is still the program.
  if [ -n "$app_pid" ] && [ "$(readlink "/proc/$app_pid/exe" 2>/dev/null)" = "$binary" ]; then
    kill -KILL "$app_pid" 2>/dev/null
  fi
  display_stop
}
trap cleanup EXIT
trap 'exit 1' INT TERM

display_start "$out/run" 1280x1024x24 || die "$display_error"
note "X display $DISPLAY, openbox; output in $log"

export QT_QPA_PLATFORM=xcb MORVALIS_SCREENSHOTS=$out XDG_RUNTIME_DIR=$out/run/runtime
command -v gdb >/dev/null || note "gdb is missing: a crash gives no backtrace"
started=$SECONDS
# In a folder of its own, where whatever the program writes beside its chosen files stays.
cd "$out/run" || exit 2
run_program "$out/run" "$log" "$binary"
cd "$here" || exit 2

# Waits for the walk; past the limit the program is sent SIGABRT, so that gdb prints where it hung, and
# is ended for good 30 s later.
timed_out=0
while kill -0 "$program_pid" 2>/dev/null; do
  if [ $timed_out = 0 ] && [ $((SECONDS - started)) -ge $limit ]; then
    timed_out=1 abort_at=$SECONDS app_pid=$(own_process)
    kill -ABRT "$app_pid" 2>/dev/null
  elif [ $timed_out = 1 ] && [ $((SECONDS - abort_at)) -ge 30 ]; then
    kill -KILL "$app_pid" "$program_pid" 2>/dev/null
  fi
  sleep 0.5
done
wait "$program_pid"
status=$?
program_pid=""
seconds=$((SECONDS - started))

if [ $timed_out = 1 ] || [ $status -ne 0 ]; then
  [ $timed_out = 1 ] && echo "acceptance: FAILED: the walk ran past $limit s and was ended" >&2
  if [ $timed_out = 0 ] && [ $status -gt 128 ]; then
    echo "acceptance: FAILED: the walk crashed (signal $((status - 128))) after $seconds s" >&2
  elif [ $timed_out = 0 ]; then
    echo "acceptance: FAILED: the walk ended with status $status after $seconds s" >&2
  fi
  # GoogleTest's own list at the end: the names alone.
  failed=$(grep -E '^\[  FAILED  \] [^ ]+$' "$log" | sort -u)
  [ -z "$failed" ] || printf -- '--- the tests that failed:\n%s\n' "$failed" >&2
  echo "--- the end of $log:" >&2
  tail -n 80 "$log" >&2
  exit 1
fi
grep -q '^\[  PASSED  \]' "$log" || die "the walk ended without its tests passing (see $log)"
note "passed in $seconds s: $(grep -c '^\[       OK \]' "$log") tests, $(ls "$out"/*.png 2>/dev/null | wc -l) screenshots in $out"

[ $docs = 1 ] || exit 0
for entry in "${docs_pictures[@]}"; do
  [ -f "$out/${entry%%:*}.png" ] || die "the walk made no screenshot $out/${entry%%:*}.png"
done
mkdir -p docs
for entry in "${docs_pictures[@]}"; do
  IFS=: read -r name picture crop <<<"$entry"
  picture=docs/$picture.png
  "$build/tests/acceptance/docs/acceptance_docs_picture" "$out/$name.png" "$picture" 640 ${crop:+--$crop} ||
    die "$picture could not be written"
  note "$picture: $(stat -c %s "$picture") bytes"
done
