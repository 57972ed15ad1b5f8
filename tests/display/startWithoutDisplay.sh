#!/usr/bin/env bash
# The real program started with no display to open: its exception report on the console and status 1,
# where Qt alone would abort.
#
#   startWithoutDisplay.sh MORVALIS
set -u
binary=$(realpath "${1:?usage: startWithoutDisplay.sh MORVALIS}")
expected=$'Exception!  File: No File Info., Line: 0\n    The graphics system could not start: could not connect to display.'
home=$(mktemp -d) || exit 2
trap 'rm -rf "$home"' EXIT
# A home of its own: nothing of the user's is read or written.
output=$(cd "$home" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" QT_QPA_PLATFORM=xcb timeout 60 "$binary" 2>"$home/stderr")
status=$?
failed=0
[ "$status" -eq 1 ] || { echo "start without display: status $status, expected 1"; failed=1; }
[ "$output" = "$expected" ] || { printf 'start without display: the console holds\n%s\nexpected\n%s\n' "$output" "$expected"; failed=1; }
[ $failed -eq 0 ] || { echo "its error output:"; cat "$home/stderr"; }
exit $failed
