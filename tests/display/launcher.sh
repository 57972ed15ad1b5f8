# shellcheck shell=bash
# The real display the walks run on, sourced by tests/display/walk/walk.sh and scripts/acceptance.sh: an X
# server of their own (Xvfb, on a display number it picks itself, reached only through its local socket)
# with openbox for title bars and close boxes, and the program under gdb when gdb is there, so that a crash
# prints its backtrace.
#
#   display_tools_missing          prints the tools among Xvfb, openbox and xdotool that are not installed,
#                                  on one line
#   display_start FOLDER SIZE      starts Xvfb with one screen of SIZE (WIDTHxHEIGHTxDEPTH) and openbox on
#                                  it, their logs and the display number in FOLDER; exports DISPLAY and sets
#                                  xvfb_pid and wm_pid. On failure: prints the server's or the window
#                                  manager's log, sets display_error and returns 1
#   display_stop                   ends openbox and Xvfb, each by its own id
#   run_program FOLDER LOG BINARY [ARGS...]
#                                  starts the program in the background (under gdb when there), its output
#                                  in LOG; sets program_pid (gdb's, when gdb runs it)
#   own_process                    prints the program's own process id: gdb's child under gdb
#
# Under gdb a crash stops the program, prints the backtrace of the thread that received the signal and
# ends with 128 + the signal; otherwise gdb ends with the program's own status. Every process is started
# with descriptor 9 closed, which the walks use for their lock.

xvfb_pid="" wm_pid="" program_pid="" display_error=""
# The waits below end as soon as the server or the window manager is ready; a minute is only a guard.

display_tools_missing() {
  local tool absent=()
  for tool in Xvfb openbox xdotool; do
    command -v "$tool" >/dev/null || absent+=("$tool")
  done
  echo "${absent[*]}"
}

display_start() {
  local folder=$1 size=$2 number=$1/display-number i
  rm -f "$number"
  # -noreset: the server would otherwise reset when its last client leaves, as the first check below
  # does, and turn away the window manager connecting meanwhile.
  Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp -noreset 3>"$number" 2>"$folder/xvfb.log" 9>&- &
  xvfb_pid=$!
  for i in $(seq 1200); do
    [ -s "$number" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! [ -s "$number" ]; then
    cat "$folder/xvfb.log" >&2
    display_error="Xvfb did not start"
    return 1
  fi
  DISPLAY=:$(head -n 1 "$number")
  export DISPLAY
  for i in $(seq 1200); do
    xdotool getmouselocation >/dev/null 2>&1 && break
    sleep 0.05
  done
  if ! xdotool getmouselocation >/dev/null 2>&1; then
    display_error="Xvfb took no connection on $DISPLAY"
    return 1
  fi
  openbox --sm-disable >"$folder/openbox.log" 2>&1 9>&- &
  wm_pid=$!
  # The window manager has taken the screen once it names the current desktop.
  for i in $(seq 1200); do
    xdotool get_desktop >/dev/null 2>&1 && break
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! xdotool get_desktop >/dev/null 2>&1; then
    cat "$folder/openbox.log" >&2
    display_error="openbox did not start"
    return 1
  fi
}

display_stop() {
  local pid
  for pid in $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  wm_pid="" xvfb_pid=""
}

run_program() {
  local folder=$1 log=$2
  shift 2
  if command -v gdb >/dev/null; then
    cat >"$folder/gdb-commands" <<'EOF'
set pagination off
set confirm off
set startup-with-shell off
set disable-randomization off
set print thread-events off
handle SIGPIPE nostop noprint pass
run
if $_isvoid($_exitcode)
  set $signal = $_siginfo.si_signo
  echo \n--- backtrace of the thread that received the signal:\n
  bt 40
  kill
  quit 128 + $signal
else
  quit $_exitcode
end
EOF
    gdb -q -nx -batch -x "$folder/gdb-commands" --args "$@" </dev/null >"$log" 2>&1 9>&- &
  else
    "$@" </dev/null >"$log" 2>&1 9>&- &
  fi
  program_pid=$!
}

own_process() {
  local child=""
  command -v gdb >/dev/null && child=$(ps -o pid= --ppid "$program_pid" | head -n 1 | tr -d ' ')
  echo "${child:-$program_pid}"
}
