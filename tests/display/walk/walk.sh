#!/usr/bin/env bash
# The real program on an X server of its own (Xvfb, with openbox for title bars and close boxes), driven
# as a user drives it: real pointer and key events through xdotool over the menus, the file dialog, the
# views and the dialogs. After every step the program must still run, and the screen is saved as
# OUT/NN-step.png; the road map seen whole must show every screen pixel that holds a road. A crash
# prints the step and, when gdb is there, the backtrace.
#
#   walk.sh --binary MORVALIS --screen DISPLAY_SCREEN --fixtures DISPLAY_FIXTURES --out FOLDER
set -uo pipefail

binary="" screen="" fixtures="" out=""
while [ $# -gt 0 ]; do
  case $1 in
    --binary) binary=$2 ;;
    --screen) screen=$2 ;;
    --fixtures) fixtures=$2 ;;
    --out) out=$2 ;;
    *) echo "walk.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift 2
done
if [ -z "$binary" ] || [ -z "$screen" ] || [ -z "$fixtures" ] || [ -z "$out" ]; then
  echo "usage: walk.sh --binary MORVALIS --screen DISPLAY_SCREEN --fixtures DISPLAY_FIXTURES --out FOLDER" >&2
  exit 2
fi
# shellcheck source=../launcher.sh
. "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../launcher.sh"
missing=$(display_tools_missing)
[ -z "$missing" ] || { echo "walk.sh: missing $missing (scripts/install-deps.sh installs them)" >&2; exit 1; }

binary=$(realpath "$binary")
# Two walks into one folder take turns (developers sharing a build folder): each empties it first. The
# processes the walk starts do not hold the lock.
exec 9>"${out%/}.lock"
flock -w 1200 9 || { echo "walk.sh: another walk has held ${out%/}.lock for 20 minutes" >&2; exit 1; }
# The folder is the walk's own: emptied at each run, so a folder that holds anything else is refused.
if [ -d "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -d "$out/files" ]; then
  echo "walk.sh: $out is not empty and holds no earlier walk" >&2
  exit 2
fi
rm -rf "$out"
mkdir -p "$out/files" "$out/run" "$out/runtime"
out=$(realpath "$out")
files=$out/files
log=$out/program.log
chmod 700 "$out/runtime"
# A copy of the helper, called at every step, that a build relinking the original meanwhile cannot touch.
cp "$screen" "$out/screen" || exit 2
screen=$out/screen
started=$SECONDS

# --- the walk's own bookkeeping -------------------------------------------------------------------------

app_pid="" titles=() menus_without_document=0 step_label="00-start" step_number=0 main="" failures=()

note() { echo "display walk: $*"; }

# Ends the processes this walk started, each by its own id.
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  display_stop
  # The program under gdb, should it outlive gdb: only while that process id is still the program.
  if [ -n "$app_pid" ] && [ "$(readlink "/proc/$app_pid/exe" 2>/dev/null)" = "$binary" ]; then
    kill "$app_pid" 2>/dev/null
  fi
  program_pid="" app_pid=""
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The program runs, and gdb (when used) has not caught a signal in it.
alive() {
  [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null &&
    ! grep -q "received signal" "$log" 2>/dev/null
}

# Stops the walk: what step, what went wrong, how the program ended and the end of its output.
fail() {
  echo "display walk: FAILED at step $step_label: $*" >&2
  [ -n "$xvfb_pid" ] && "$screen" shot "$out/$step_label-failed.png" >/dev/null 2>&1
  if [ -n "$program_pid" ]; then
    # A program that crashed under gdb ends once gdb has printed its backtrace.
    local i
    for i in $(seq 50); do alive || ! kill -0 "$program_pid" 2>/dev/null && break; sleep 0.2; done
    if kill -0 "$program_pid" 2>/dev/null; then
      echo "the program still runs; it is ended now" >&2
    else
      wait "$program_pid"
      echo "the program ended with status $?" >&2
      program_pid=""
    fi
  fi
  echo "--- the program's output and backtrace (the last 80 lines of $log):" >&2
  tail -n 80 "$log" >&2
  exit 1
}

# A check that does not stop the walk: reported at the end, and the walk fails.
check_failed() {
  echo "display walk: CHECK FAILED at step $step_label: $*" >&2
  failures+=("$step_label: $*")
}

# step NAME COMMAND [ARGS...]: one thing a user does, then the program must still run, and the screen
# is kept.
step() {
  step_number=$((step_number + 1))
  step_label=$(printf '%02d-%s' "$step_number" "$1")
  shift
  note "$step_label ($((SECONDS - started)) s)"
  "$@"
  "$screen" shot "$out/$step_label.png" || fail "no screenshot"
  alive || fail "the program is no longer running"
}

# --- X server, window manager, program ------------------------------------------------------------------

screen_width=1600

start_display() {
  display_start "$out" ${screen_width}x1200x24 || fail "$display_error"
  export QT_QPA_PLATFORM=xcb
  note "X display $DISPLAY, openbox"
}

start_program() {
  cd "$out/run" || fail "no run folder"
  export XDG_RUNTIME_DIR=$out/runtime
  command -v gdb >/dev/null || note "gdb is missing: a crash gives no backtrace"
  run_program "$out" "$log" "$binary"
  cd - >/dev/null || true
  main=$(wait_window '^Morvalis$' 30) || fail "the main window did not appear"
  # The program's own process, which owns the windows: gdb's child when it runs under gdb.
  app_pid=$(own_process)
  # A known place, away from the screen's edges, so that every menu and dialog fits on the screen.
  timeout "$guard" xdotool windowmove --sync "$main" 80 60
  activate "$main"
}

# Gives a window the keyboard, as a click on it would.
activate() {
  timeout "$guard" xdotool windowactivate --sync "$1" 2>/dev/null
}

# --- windows ---------------------------------------------------------------------------------------------

# Every wait of the walk ends on the event it waits for. Its limit only guards against a hang, and is never
# under a minute: a busy machine can take seconds over what an idle one does at once.
guard=60

# guarded SECONDS: the limit of a wait, raised to the guard.
guarded() {
  echo $(($1 > guard ? $1 : guard))
}

# until_true SECONDS COMMAND...: runs COMMAND until it succeeds, or the program ends, or SECONDS pass.
until_true() {
  local until=$((SECONDS + $1))
  shift
  while :; do
    "$@" && return 0
    alive || return 1
    [ $SECONDS -lt $until ] || return 1
    sleep 0.05
  done
}

# wait_window REGEX [SECONDS]: prints the id of the first visible window whose name matches.
wait_window() {
  look_for_window "$1" "$(guarded "${2:-$guard}")"
}

# look_for_window REGEX SECONDS: the same within SECONDS, for a window whose absence tells the walk what
# to do next.
look_for_window() {
  local regex=$1 until=$((SECONDS + $2)) found
  while :; do
    found=$(xdotool search --onlyvisible --name "$regex" 2>/dev/null | head -n 1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    alive || return 1
    [ $SECONDS -lt $until ] || return 1
    sleep 0.05
  done
}

# wait_gone ID [SECONDS]: the window is no longer shown.
wait_gone() {
  gone_within "$1" "$(guarded "${2:-$guard}")"
}

# gone_within ID SECONDS: the same within SECONDS, for a window whose staying tells the walk what to do.
gone_within() {
  local id=$1 until=$((SECONDS + $2))
  while shown "$id"; do
    [ $SECONDS -lt $until ] || return 1
    sleep 0.05
  done
}

shown() {
  xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1"
}

# Sets X Y WIDTH HEIGHT and FRAME_* of a window: its inside on the screen and its title bar and borders.
geometry_of() {
  local text
  alive || fail "the program is no longer running"
  text=$("$screen" window "$1") || fail "no geometry for window $1"
  eval "$text"
}

# The program's pop-up menus: its shown windows other than the main window.
popups() {
  xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$main"
}

# The close box of the title bar openbox draws: the last button on the right, centred in the bar.
click_close_box() {
  geometry_of "$1"
  xdotool mousemove $((X + WIDTH + FRAME_RIGHT - FRAME_TOP / 2 - 1)) $((Y - FRAME_TOP / 2 - 1)) click 1
}

# --- menus -----------------------------------------------------------------------------------------------

menu_bar_y=10

# The geometry of a pop-up as "X Y WIDTH HEIGHT".
popup_geometry() {
  local WINDOW X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# Waits up to $2 seconds for a menu pop-up whose left edge is at screen x = $1 (any when empty); prints
# its id.
wait_popup() {
  local left=$1 until=$((SECONDS + $2)) p px
  while :; do
    for p in $(popups); do
      read -r px _ _ _ <<<"$(popup_geometry "$p")"
      if [ -z "$left" ] || { [ $((px - left)) -ge -2 ] && [ $((px - left)) -le 2 ]; }; then
        echo "$p"
        return 0
      fi
    done
    alive || return 1
    [ $SECONDS -lt $until ] || return 1
    sleep 0.05
  done
}

# open_menu X [LEFT]: clicks the menu title at screen x = X until a menu (whose left edge is at LEFT,
# when given) shows, and sets `menu` to it. A click that lands while the window takes the focus back
# from a dialog just closed can be lost, as under a hurried hand; a second one must work. Each click is
# given ten seconds, the last one the guard.
open_menu() {
  local x=$1 left=${2:-} try
  for try in 1 2 3; do
    xdotool mousemove "$x" $((Y + menu_bar_y)) click 1
    menu=$(wait_popup "$left" $((try < 3 ? 10 : guard))) && return 0
    note "clicking the menu title at x = $x opened no menu (try $try)"
  done
  fail "clicking the menu title at x = $x opened no menu"
}

no_popup() {
  [ -z "$(popups)" ]
}

# wait_popup_but ID: prints a shown window of the program other than the main window and ID, once there is
# one.
wait_popup_but() {
  local until=$((SECONDS + guard)) w
  while :; do
    for w in $(popups); do
      [ "$w" != "$1" ] && { echo "$w"; return 0; }
    done
    alive || return 1
    [ $SECONDS -lt $until ] || return 1
    sleep 0.05
  done
}

wait_no_popup() {
  until_true "$guard" no_popup
}

# The pointer along the menu bar with no menu open: every title lights up under it.
hover_menu_bar() {
  geometry_of "$main"
  local x
  for ((x = 2; x < WIDTH; x += 8)); do
    xdotool mousemove $((X + x)) $((Y + menu_bar_y))
    ((x % 64 == 2)) && { alive || fail "the program is no longer running"; }
  done
}

# Sets `titles` to the left edges (screen x) of the menus of the bar: File opened by a click, then the
# pointer slides along the bar and each menu it opens tells where its title starts. The slide ends well
# past the last title that opened one.
find_menu_titles() {
  geometry_of "$main"
  titles=()
  open_menu $((X + 12))
  local x p px last="" last_x=0
  for ((x = 4; x < WIDTH && x < last_x + 160; x += 8)); do
    xdotool mousemove $((X + x)) $((Y + menu_bar_y))
    sleep 0.02
    for p in $(popups); do
      read -r px _ _ _ <<<"$(popup_geometry "$p")"
      if [ "$px" != "$last" ]; then
        titles+=("$px")
        last=$px
        last_x=$x
      fi
    done
  done
  xdotool key Escape
  wait_no_popup || fail "Esc left a menu open"
  [ ${#titles[@]} -gt 0 ] || fail "no menu of the bar opened under the pointer"
}

# Moves the pointer down a pop-up over each of its items; a submenu that opens on the way is walked too.
walk_items() {
  local menu=$1 nested=${2:-} px py pw ph y sub sx sy sw sh
  read -r px py pw ph <<<"$(popup_geometry "$menu")"
  for ((y = py + 4; y < py + ph - 2; y += 9)); do
    xdotool mousemove $((px + pw / 2)) "$y"
    sleep 0.01
    alive || fail "the program is no longer running"
    [ -n "$nested" ] && continue
    for sub in $(popups); do
      [ "$sub" = "$menu" ] && continue
      read -r sx sy sw sh <<<"$(popup_geometry "$sub")"
      [ "$sx" -ge $((px + pw - 8)) ] || continue
      # Straight across into the submenu, down its items, and back to the item that opened it.
      xdotool mousemove $((sx + 8)) "$y"
      sleep 0.05
      walk_items "$sub" nested
      xdotool mousemove $((px + pw / 2)) "$y"
      sleep 0.05
    done
  done
}

# Every menu the window shows now: each opened by a click on its title, walked down, closed by a click on
# its title.
walk_menus() {
  hover_menu_bar
  find_menu_titles
  geometry_of "$main"
  local left
  for left in "${titles[@]}"; do
    open_menu $((left + 8)) "$left"
    walk_items "$menu"
    xdotool mousemove $((left + 8)) $((Y + menu_bar_y)) click 1
    wait_no_popup || fail "a second click on the menu title at x = $left left a menu open"
  done
  note "walked ${#titles[@]} menus"
}

# Opens the first menu and clicks its first item, a little below the pop-up's top edge.
click_first_item() {
  geometry_of "$main"
  open_menu $((X + 12))
  local px py pw ph
  read -r px py pw ph <<<"$(popup_geometry "$menu")"
  xdotool mousemove $((px + 30)) $((py + 12)) click 1
}

# --- documents -------------------------------------------------------------------------------------------

# File > Open..., the full path typed into the file dialog's name field, Enter.
choose_file() {
  click_first_item
  local dialog
  dialog=$(wait_window '^Open' 10) || fail "File > Open... showed no file dialog"
  xdotool type --delay 2 "$files/$1"
  xdotool key Return
  # Enter may first take the completer's suggestion; a second one then opens the file.
  if ! gone_within "$dialog" 5; then
    xdotool key Return
    wait_gone "$dialog" 5 || fail "the file dialog stayed open after Enter"
  fi
}

open_document() {
  choose_file "$1"
  wait_window "^$1 - Morvalis\$" 30 >/dev/null || fail "the window does not show $1"
}

# A damaged file gives the error box, and the window is left with no document: the menu bar is the one
# of the start.
open_damaged() {
  choose_file "$1"
  local box
  if box=$(wait_window '^Error$'); then
    activate "$box"
    xdotool key Return
    wait_gone "$box" 5 || fail "Enter did not close the error box"
  else
    check_failed "opening the damaged file $1 gave no error box"
  fi
  find_menu_titles
  [ ${#titles[@]} -eq "$menus_without_document" ] ||
    check_failed "after the damaged file $1 the menu bar has ${#titles[@]} menus, not the $menus_without_document of no document"
}

# A map of one chain of pixels: the question whether to show it as a curve, answered Yes (Enter).
open_chain_as_curve() {
  choose_file "$1"
  local box
  box=$(wait_window '^Image is a curve' 30) || fail "opening $1 did not ask whether it is a curve"
  activate "$box"
  xdotool key Return
  wait_gone "$box" 5 || fail "Enter did not answer the curve question"
  wait_window "^$1 - Morvalis\$" 30 >/dev/null || fail "the window does not show $1"
}

check_roads() {
  geometry_of "$main"
  local result
  result=$("$screen" roads "$out/$step_label.png" "$X" "$Y" "$WIDTH" "$HEIGHT")
  local status=$?
  note "$result"
  [ $status -eq 0 ] || check_failed "the road map seen whole: $result"
}

# --- the view --------------------------------------------------------------------------------------------

# changes_view COMMAND...: the picture in the axes must be another one afterwards.
changes_view() {
  find_axes
  picture_changes "$*" "$AX" "$AY" "$AW" "$AH" "$@"
}

# The part of the screen, X Y WIDTH HEIGHT, shows another picture than the one in file $1.
picture_differs() {
  local before=$1
  shift
  "$screen" shot "$out/view-after.png" "$@" || fail "no screenshot"
  ! cmp -s "$before" "$out/view-after.png"
}

# picture_changes WHAT X Y WIDTH HEIGHT COMMAND...: the part of the screen must show another picture
# after COMMAND; the program may take its time to draw it.
picture_changes() {
  local what=$1 region=("$2" "$3" "$4" "$5")
  shift 5
  "$screen" shot "$out/view-before.png" "${region[@]}" || fail "no screenshot"
  "$@"
  until_true "$guard" picture_differs "$out/view-before.png" "${region[@]}" ||
    check_failed "the view did not change under $what"
  rm -f "$out/view-before.png" "$out/view-after.png"
}

# Sets AX AY AW AH to the axes of the view on the screen.
find_axes() {
  geometry_of "$main"
  local text
  text=$("$screen" axes "$X" "$Y" "$WIDTH" "$HEIGHT") || fail "no axes in the window"
  eval "$text"
}

# The left button held down draws the selection from the upper left towards the lower right.
drag_selection() {
  find_axes
  xdotool mousemove $((AX + AW / 5)) $((AY + AH / 5)) mousedown 1
  local k
  for k in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((AX + AW / 5 + k * AW / 16)) $((AY + AH / 5 + k * AH / 16))
    sleep 0.02
  done
  xdotool mouseup 1
}

# The keys the main window hears itself: + and - zoom, the arrows move the visible part.
keys_zoom_and_pan() {
  activate "$main"
  geometry_of "$main"
  xdotool mousemove $((X + 5)) $((Y + 200))
  xdotool key plus plus plus Right Right Down Down Left Up minus plus
}

# A double click zooms in, a click with Shift zooms out, the right button drags the visible part.
mouse_zoom_and_pan() {
  find_axes
  local cx=$((AX + AW / 2)) cy=$((AY + AH / 2)) k
  xdotool mousemove "$cx" "$cy" click --repeat 2 --delay 80 1
  sleep 0.3
  xdotool keydown shift click 1 keyup shift
  sleep 0.3
  xdotool mousemove "$cx" "$cy" click --repeat 2 --delay 80 1
  sleep 0.3
  xdotool mousedown 3
  for k in 1 2 3 4 5 6; do
    xdotool mousemove $((cx - k * 10)) $((cy - k * 8))
    sleep 0.02
  done
  xdotool mouseup 3
}

move_over_view() {
  find_axes
  local k
  for k in $(seq 0 10); do
    xdotool mousemove $((AX + k * AW / 10)) $((AY + AH / 2 + (k % 3) * 10))
    sleep 0.02
  done
}

resize_window() {
  timeout "$guard" xdotool windowsize --sync "$main" "$1" "$2" || fail "the window did not take the size $1 x $2"
}

# --- dialogs ---------------------------------------------------------------------------------------------

# dialog_round TITLE KEYS MENU-KEYS...: opens a dialog through its menu (Alt + the letter underlined in
# the menu's title, then the item's) and closes it. KEYS "keys": the dialog has a key handler, and Esc,
# Enter and the close box each close it in turn; "no-keys": it has none, Esc and Enter leave it open and
# the close box closes it.
dialog_round() {
  local title=$1 handled=$2 way dialog ways=close-box
  shift 2
  [ "$handled" = keys ] && ways="Escape Return close-box"
  for way in $ways; do
    activate "$main"
    xdotool key "$@"
    dialog=$(wait_window "^$title\$" 10) || fail "the dialog \"$title\" did not open"
    activate "$dialog"
    if [ "$handled" != keys ]; then
      xdotool key Escape Return
      sleep 0.5
      shown "$dialog" || fail "Esc or Enter closed the dialog \"$title\", which has no key handler"
    fi
    if [ "$way" = close-box ]; then
      click_close_box "$dialog"
    else
      xdotool key "$way"
    fi
    wait_gone "$dialog" 5 || fail "$way did not close the dialog \"$title\""
  done
}

# --- box counting ----------------------------------------------------------------------------------------

box_dialog="" estimation="" progress="" closing=""

# Analysis > Box counting... from the keyboard: the dialog opens with the focus on the largest size.
open_box_counting() {
  activate "$main"
  xdotool key alt+a b
  box_dialog=$(wait_window '^Box counting$' 10) || fail "Analysis > Box counting showed no dialog"
  activate "$box_dialog"
}

# OK as the dialog opened (sizes a factor 2 apart, boxes on a grid): OK comes before Cancel at the end
# of the tab chain. The count ends in the estimation window.
count_on_grid() {
  xdotool key shift+Tab shift+Tab space
  wait_gone "$box_dialog" 5 || fail "OK did not close the box-counting dialog"
  estimation=$(wait_window '^Estimation$' 60) || fail "no estimation window after the count"
}

# A linear series of step 64 in free boxes, every placing of each of the 256 sizes tried: minutes on the
# road map, so the count runs until it is stopped. The tab chain from the largest size: the exponential
# choice, its factor, the linear choice (then its step enabled), the step, the grid and free-box choices,
# then the three iteration choices and OK.
start_long_count() {
  open_box_counting
  xdotool key Tab Tab Tab space Tab ctrl+a
  xdotool type 64
  xdotool key Tab Tab space Tab Tab Tab Tab space
  wait_gone "$box_dialog" 5 || fail "OK did not close the box-counting dialog"
  progress=$(wait_window '^Processing$' 20) || fail "no progress window during the count"
}

# The estimation window has no way to close itself: its close box does nothing.
estimation_close_box() {
  # It opens in the top-right corner of the screen, its title bar and close box on the screen.
  geometry_of "$estimation"
  ((Y - FRAME_TOP >= 0 && X + WIDTH + FRAME_RIGHT <= screen_width)) ||
    check_failed "the estimation window's frame leaves the screen: inside at $X,$Y, title bar $FRAME_TOP high"
  click_close_box "$estimation"
  sleep 0.5
  shown "$estimation" || check_failed "the close box of the estimation window closed it"
}

# A second count first asks to close the analysis that is open.
ask_to_close_analysis() {
  activate "$main"
  xdotool key "$@"
  closing=$(wait_window '^Closing$' 10) || fail "no question before closing the analysis"
}

# Yes (the default) closes the analysis and its estimation window.
close_analysis_yes() {
  activate "$closing"
  xdotool key Return
  wait_gone "$closing" 5 || fail "Enter did not answer the question"
  wait_gone "$estimation" 10 || check_failed "closing the analysis left its estimation window"
}

cancel_box_counting() {
  box_dialog=$(wait_window '^Box counting$' 10) || fail "the box-counting dialog did not open"
  click_close_box "$box_dialog"
  wait_gone "$box_dialog" 5 || fail "the close box did not cancel the box-counting dialog"
}

# While the count runs, the main window's close box is refused and the progress window stays.
close_refused_during_count() {
  click_close_box "$main"
  sleep 1
  shown "$main" || fail "the main window closed while a count ran"
  shown "$progress" || check_failed "the count ended before its Stop was tried"
}

# Stop, the one button of the progress window, below its text: the count ends with what it has.
stop_count() {
  # The click on the main window's close box raised it over the progress window.
  activate "$progress"
  geometry_of "$progress"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 20)) click 1
  wait_gone "$progress" 60 || fail "Stop did not end the count"
  estimation=$(wait_window '^Estimation$' 60) || fail "no estimation window after Stop"
}

# --- correlation and network ------------------------------------------------------------------------------

correlation_dialog="" network_dialog=""

select_all() {
  activate "$main"
  xdotool key alt+s a
}

# Analysis > Correlation... from the keyboard: the dialog opens with the focus on the distance it proposes.
open_correlation() {
  activate "$main"
  xdotool key alt+a o
  correlation_dialog=$(wait_window '^Correlation$' 10) || fail "Analysis > Correlation showed no dialog"
  activate "$correlation_dialog"
}

# A distance of 21 typed over the proposed one, then OK, before Cancel at the end of the tab chain: the
# curve ends in the estimation window.
correlate() {
  xdotool key ctrl+a
  xdotool type 21
  xdotool key shift+Tab shift+Tab space
  wait_gone "$correlation_dialog" 5 || fail "OK did not close the correlation dialog"
  estimation=$(wait_window '^Estimation$' 60) || fail "no estimation window after the correlation"
}

# Analysis > Network... with the correlation open: the closing question first, then the dialog.
open_network() {
  ask_to_close_analysis alt+a n
  close_analysis_yes
  network_dialog=$(wait_window '^Network analysis$' 10) || fail "Analysis > Network showed no dialog"
  activate "$network_dialog"
}

# "Pick on the map", before OK and Cancel at the end of the tab chain: the dialog steps aside until a
# click on the map gives it the start, then comes back.
pick_network_start() {
  xdotool key shift+Tab shift+Tab shift+Tab space
  wait_gone "$network_dialog" 5 || fail "Pick on the map did not hide the network dialog"
  find_axes
  xdotool mousemove $((AX + AW / 2)) $((AY + AH / 3)) click 1
  network_dialog=$(wait_window '^Network analysis$' 10) || fail "the network dialog did not come back after the pick"
}

# The start typed over the picked one, on the ring of the map (column 211, row 81), then OK: the network
# curve ends in the estimation window, the reached pixels on the map.
measure_network() {
  activate "$network_dialog"
  xdotool key shift+Tab shift+Tab ctrl+a
  xdotool type 211
  xdotool key Tab ctrl+a
  xdotool type 81
  xdotool key Tab Tab space
  wait_gone "$network_dialog" 5 || fail "OK did not close the network dialog"
  estimation=$(wait_window '^Estimation$' 60) || fail "no estimation window after the network analysis"
}

# --- radial analysis and lacunarity -----------------------------------------------------------------------

radial_dialog="" lacunarity_dialog="" lacunarity_box="" selection_question=""

# Analysis > Radial analysis...: the dialog opens with the focus on the centre's column.
open_radial() {
  activate "$main"
  xdotool key alt+a r
  radial_dialog=$(wait_window '^Radial analysis$' 10) || fail "Analysis > Radial analysis showed no dialog"
  activate "$radial_dialog"
}

# "Pick on the map", after the centre's two fields: the dialog steps aside until a click on the map gives
# it the centre, then comes back with the centre's cross on the map.
# pick_centre VARIABLE TITLE: VARIABLE holds the dialog's window, and again once it is back.
pick_centre() {
  local variable=$1 title=$2 back
  xdotool key Tab Tab space
  wait_gone "${!variable}" 5 || fail "Pick on the map did not hide the dialog \"$title\""
  find_axes
  xdotool mousemove $((AX + AW / 2)) $((AY + AH / 2)) click 1
  back=$(wait_window "^$title\$" 10) || fail "the dialog \"$title\" did not come back after the pick"
  printf -v "$variable" '%s' "$back"
}

# The centre of the ring (column 211, row 151) typed over the picked one, then Enter in the row's field,
# which is OK: squares grow around it in the estimation window, their range drawn on the map.
radial_squares() {
  activate "$radial_dialog"
  xdotool key shift+Tab shift+Tab ctrl+a
  xdotool type 211
  xdotool key Tab ctrl+a
  xdotool type 151
  xdotool key Return
  wait_gone "$radial_dialog" 5 || fail "Enter did not close the radial dialog"
  estimation=$(wait_window '^Estimation$' 60) || fail "no estimation window after the radial analysis"
}

# Analysis > Lacunarity... over the open radial analysis: no question, the dialog at once; its key is
# its own, so one press chooses it.
open_lacunarity() {
  activate "$main"
  xdotool key alt+a l
  lacunarity_dialog=$(wait_window '^Lacunarity$') || fail "Analysis > Lacunarity showed no dialog"
  activate "$lacunarity_dialog"
}

# A window of 161 pixels around the ring's centre, typed over the picked centre, with the box sizes the
# dialog derives from it; Enter in the size's field derives them and is OK. The lacunarity shows in a box
# of its own, the window's frame on the map until it is closed.
measure_lacunarity() {
  activate "$lacunarity_dialog"
  xdotool key shift+Tab shift+Tab ctrl+a
  xdotool type 211
  xdotool key Tab ctrl+a
  xdotool type 151
  xdotool key Tab Tab Tab ctrl+a
  xdotool type 161
  xdotool key Return
  wait_gone "$lacunarity_dialog" 5 || fail "Enter did not close the lacunarity dialog"
  lacunarity_box=$(wait_popup_but "$estimation") || fail "no box with the lacunarity"
  shown "$estimation" || check_failed "the lacunarity closed the open radial analysis"
}

# The box's OK closes it; the radial analysis stays open.
close_lacunarity_box() {
  activate "$lacunarity_box"
  xdotool key Return
  wait_gone "$lacunarity_box" 5 || fail "Enter did not close the lacunarity box"
  shown "$estimation" || check_failed "closing the lacunarity box closed the estimation window"
}

# A radial analysis in squares moved the selection with its range: closing it asks whether to keep it.
keep_radial_selection() {
  selection_question=$(wait_window '^Selection$' 10) || fail "no question about the selection after a radial analysis"
  activate "$selection_question"
  xdotool key Return
  wait_gone "$selection_question" 5 || fail "Enter did not answer the selection question"
}

# --- the estimation window ---------------------------------------------------------------------------------

# Sets AX AY AW AH to the estimation window's axes on the screen.
find_estimation_axes() {
  activate "$estimation"
  geometry_of "$estimation"
  local text
  text=$("$screen" axes "$X" "$Y" "$WIDTH" "$HEIGHT") || fail "no axes in the estimation window"
  eval "$text"
}

# The controls of the band under the axes, from the axes' lower-left corner: the band keeps its place
# under the axes whatever the window's size.
click_under_axes() {
  xdotool mousemove $((AX + $1)) $((AY + AH + $2)) click 1
}
pick_min_button() { click_under_axes 217 48; }
pick_max_button() { click_under_axes 217 76; }

# shot_menu_bar ID FILE: the left of a window's menu bar, where its titles are; the rest of the main
# window's bar may lie under the estimation window.
shot_menu_bar() {
  geometry_of "$1"
  "$screen" shot "$2" "$X" "$Y" 300 20 || fail "no screenshot"
}

# The menu bars of both windows as they are when no bound is picked.
keep_menu_bars() {
  shot_menu_bar "$main" "$out/main-menus.png"
  shot_menu_bar "$estimation" "$out/estimation-menus.png"
}

# same_menu_bar ID FILE: whether the window's menu bar looks as it did in FILE.
same_menu_bar() {
  shot_menu_bar "$1" "$out/menus-now.png"
  cmp -s "$2" "$out/menus-now.png"
}

# other_menu_bar ID FILE: the window's menu bar looks otherwise than in FILE.
other_menu_bar() {
  ! same_menu_bar "$@"
}

# Max's Pick: while the pick waits both windows hide their menus, the guide line follows the pointer
# over the axes, and the main window's close box is refused.
start_upper_pick() {
  keep_menu_bars
  find_estimation_axes
  pick_max_button
  until_true "$guard" other_menu_bar "$estimation" "$out/estimation-menus.png" ||
    check_failed "the estimation window kept its menus during a pick"
  until_true "$guard" other_menu_bar "$main" "$out/main-menus.png" ||
    check_failed "the main window kept its menus during a pick"
  # Raised first: its close box may lie under the estimation window, where a click would answer the pick.
  activate "$main"
  click_close_box "$main"
  sleep 0.5
  shown "$main" || fail "the main window closed during a pick"
  same_menu_bar "$estimation" "$out/estimation-menus.png" && fail "the pick ended before its answer"
  find_estimation_axes
  local k
  for k in 1 2 3 4 5; do
    xdotool mousemove $((AX + k * AW / 8)) $((AY + AH / 2))
    sleep 0.05
  done
}

# The click in the axes answers the pick: the range is refitted and drawn again, the menus come back.
answer_pick() {
  xdotool mousemove $((AX + AW * 2 / 5)) $((AY + AH / 2)) click 1
  until_true "$guard" same_menu_bar "$estimation" "$out/estimation-menus.png" ||
    check_failed "the estimation window's menus did not come back after the pick"
  until_true "$guard" same_menu_bar "$main" "$out/main-menus.png" ||
    check_failed "the main window's menus did not come back after the pick"
}

# estimation_changes COMMAND...: the picture in the estimation window's axes must be another one afterwards.
estimation_changes() {
  find_estimation_axes
  picture_changes "the estimation window: $*" "$AX" "$AY" "$AW" "$AH" "$@"
}

# The same point picked again still ends the wait: the menus come back.
pick_same_point_again() {
  find_estimation_axes
  pick_max_button
  until_true "$guard" other_menu_bar "$estimation" "$out/estimation-menus.png" || fail "the second pick did not start"
  xdotool mousemove $((AX + AW * 2 / 5)) $((AY + AH / 2)) click 1
  until_true "$guard" same_menu_bar "$estimation" "$out/estimation-menus.png" ||
    check_failed "picking the same point again did not end the pick"
}

# A key of the estimation window's menus (Alt + the title's letter, then the item's).
estimation_keys() {
  activate "$estimation"
  xdotool key "$@"
}

# The type list under the bounds: "Non linear", the item above "Linear Log.".
choose_non_linear() {
  find_estimation_axes
  click_under_axes 117 113
  wait_popup_but "$estimation" >/dev/null || fail "the type list did not open"
  xdotool key Up Return
}

# Estimation > Save picture..., the path typed into the file dialog: an EPS file appears.
save_picture() {
  estimation_keys alt+e p
  local dialog
  dialog=$(wait_window '^Save as' 10) || fail "Save picture... showed no file dialog"
  xdotool type --delay 2 "$files/picture"
  xdotool key Return
  wait_gone "$dialog" 5 || fail "the file dialog stayed open after Enter"
  until_true "$guard" test -s "$files/picture.eps"
  head -c 23 "$files/picture.eps" 2>/dev/null | grep -q '^%!PS-Adobe-3.0 EPSF-3.0' ||
    check_failed "no EPS picture at $files/picture.eps"
  # The picture as ghostscript renders it, to be looked at beside the step's screenshot.
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -dEPSCrop -r96 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 \
    -sOutputFile="$out/$step_label-eps.png" "$files/picture.eps" >/dev/null 2>&1 ||
    check_failed "ghostscript could not render the EPS picture"
}

# --- steps of each analysis, one file each --------------------------------------------------------------

# Each file under blocks/ defines the functions of the steps of one part of the program; the walk below
# calls them in the order a user would.
for block in "$(dirname "$(realpath "${BASH_SOURCE[0]}")")"/blocks/*.sh; do
  [ -e "$block" ] || continue
  # shellcheck source=/dev/null
  . "$block"
done

# --- the walk --------------------------------------------------------------------------------------------

"$fixtures" "$files" || fail "the documents could not be written"
# Files whose codec would make pixels up, from the fuzzing seeds: a JPEG scan cut short and closed, a
# JBIG stream shorter than its strip.
for name in damaged-jpeg-scan-cut-then-end-marker.tif damaged-jbig-newlen-10-of-21-rows.tif; do
  cp "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/../../../fuzz/corpus/imageFile/$name" "$files/" ||
    fail "the damaged file $name could not be copied"
  echo "$name" >>"$files/damaged.txt"
done
start_display
start_program
step start true
step menus-without-document walk_menus
menus_without_document=${#titles[@]}
step preferences dialog_round Preferences keys alt+f e
step about dialog_round 'About Morvalis' no-keys alt+h a

step open-map open_document map.tif
step menus-of-map walk_menus
step pointer-over-map move_over_view
step drag-selection changes_view drag_selection
step keys-zoom-and-pan changes_view keys_zoom_and_pan
step mouse-zoom-and-pan changes_view mouse_zoom_and_pan
step properties dialog_round Properties keys alt+f r
step selection-by-coordinates dialog_round Selection keys alt+s c
step preferences-with-map dialog_round Preferences keys alt+f e
step about-with-map dialog_round 'About Morvalis' no-keys alt+h a
step resize-map resize_window 1000 760
step box-counting-dialog open_box_counting
step box-counting-on-grid count_on_grid
step estimation-close-box-does-nothing estimation_close_box
step estimation-pick-waits start_upper_pick
step estimation-pick-answered estimation_changes answer_pick
step estimation-same-point-twice pick_same_point_again
step estimation-scaling-view estimation_changes estimation_keys alt+d s
step estimation-residual-view estimation_changes estimation_keys alt+d r
step estimation-non-linear estimation_changes choose_non_linear
step estimation-objective-view estimation_changes estimation_keys alt+d o
step estimation-view-again estimation_changes estimation_keys alt+d e
step estimation-picture save_picture
step estimation-refused-bound estimation_refused_bound
step estimation-refused-type estimation_changes estimation_refused_type
step estimation-refused-report estimation_refused_report
step estimation-range-back estimation_changes estimation_range_back
step display-boxes-dialog display_open b 'Box\.\.\.'
step display-boxes display_boxes_third_size
step display-cover-dialog display_open v 'Cover\.\.\.'
step display-cover display_boxes_third_size
step display-cover-dialog-again display_open v 'Cover\.\.\.'
step display-cover-close-box display_chooser_close_box
step second-count-asks-to-close ask_to_close_analysis alt+a b
step second-count-closes-the-first close_analysis_yes
step second-count-cancelled cancel_box_counting
step box-counting-refused-maximum box_counting_too_large
step box-counting-refusal-closed refusal_closed
step first-field-box-counting box_counting_first_field_typed_over
step first-field-selection selection_first_field_typed_over
step correlation-select-all select_all
step correlation-dialog open_correlation
step correlation-estimation correlate
step display-correlation-image display_show e
step network-dialog open_network
step network-pick-start pick_network_start
step network-estimation measure_network
step network-close-analysis-asks ask_to_close_analysis alt+a c
step network-close-analysis close_analysis_yes

step radial-dialog open_radial
step radial-pick-centre pick_centre radial_dialog 'Radial analysis'
step radial-estimation radial_squares
step lacunarity-dialog open_lacunarity
step lacunarity-pick-centre pick_centre lacunarity_dialog Lacunarity
step lacunarity-box measure_lacunarity
step lacunarity-box-closed close_lacunarity_box
step radial-close-analysis-asks ask_to_close_analysis alt+a c
step radial-close-analysis close_analysis_yes
step radial-keep-selection keep_radial_selection
step objects-dilation objects_dilate
step objects-transcription objects_transcribe
step objects-information objects_information
step objects-information-closed objects_close_box
step objects-border-points objects_border_points
step objects-select objects_select
step objects-select-closed objects_close_box
step objects-close-analysis-asks ask_to_close_analysis alt+a c
step objects-close-analysis close_analysis_yes
step multifractal-boxes-dialog multifractal_open_boxes
step multifractal-boxes-moments multifractal_boxes
step multifractal-boxes-dimensions estimation_changes multifractal_dimensions
step multifractal-correlation-dialog multifractal_open_correlation
step multifractal-correlation-moments multifractal_correlation
step multifractal-correlation-dimensions estimation_changes multifractal_dimensions
step multifractal-close-analysis-asks ask_to_close_analysis alt+a c
step multifractal-close-analysis close_analysis_yes
step dilation-dialog dilation_open
step dilation-estimation dilation_run 4
step display-dilated-image display_show d
step dilation-one-more-step dilation_more_step
step dilation-close-analysis-asks ask_to_close_analysis alt+a c
step dilation-close-analysis close_analysis_yes
step erosion-dialog dilation_open
step erosion-image dilation_erode
step erosion-one-more-step-refused dilation_more_step_refused
step erosion-one-more-step-closed dilation_close_box
step erosion-transcription objects_transcribe
step erosion-border-points objects_border_points
step clusters-long-run-started clusters_long_run 2000
step clusters-stopped clusters_stop
step clusters-stopped-menus clusters_stopped_menus
step clusters-stopped-information objects_information
step clusters-stopped-information-closed objects_close_box
step clusters-dialog clusters_open
step clusters-estimation dilation_run 3
step display-clusters-dilated-image display_show d
step clusters-close-analysis-asks ask_to_close_analysis alt+a c
step clusters-close-analysis close_analysis_yes

step results-radial-dialog open_radial
step results-radial-border-background results_radial_border_background 1 300
step results-radial-border-background-closed results_close_box
step results-erosion-dialog dilation_open
step results-erosion-step-count dilation_erode
step results-open-cancelled-keeps-step-count results_open_cancelled
step results-open-clears-step-count results_open_dot
step results-radial-dot-dialog open_radial
step results-radial-border-object results_radial_border_object 1 1
step results-radial-border-object-closed results_close_box
step results-radial-dot-close-asks ask_to_close_analysis alt+a c
step results-radial-dot-close close_analysis_yes
step results-radial-dot-keep-selection keep_radial_selection
step results-dilation-dot-dialog dilation_open
step results-dilation-dot-linear-log dilation_run 5
step results-dilation-dot-non-linear choose_non_linear
step results-dilation-dot-close-asks ask_to_close_analysis alt+a c
step results-dilation-dot-close close_analysis_yes
step results-open-flat-series open_document flat.txt
step results-convolution-flat-dialog open_convolution 'Gaussian convolution of a series'
step results-convolution-flat convolve
step results-convolution-flat-close-asks ask_to_close_analysis alt+a c
step results-convolution-flat-close close_analysis_yes
step results-open-point-curve open_document point.txt
step results-convolution-point-dialog open_convolution 'Gaussian convolution of a curve'
step results-convolution-point convolve
step results-convolution-point-close-asks ask_to_close_analysis alt+a c
step results-convolution-point-close close_analysis_yes

step open-road-map open_document roads.tif
step road-map-seen-whole check_roads
step menus-of-road-map walk_menus
step resize-road-map resize_window 1400 1050
step road-map-seen-whole-larger check_roads
step keys-zoom-and-pan-roads changes_view keys_zoom_and_pan
step mouse-zoom-and-pan-roads changes_view mouse_zoom_and_pan
step long-count-started start_long_count
step zoom-during-count changes_view keys_zoom_and_pan
step close-refused-during-count close_refused_during_count
step stop-count stop_count
step close-analysis-asks ask_to_close_analysis alt+a c
step close-analysis close_analysis_yes
step resize-back resize_window 800 600
step density-map-at-99-percent density_map_just_below_full_size
step large-bmp-map large_bmp_map
step open-colour-map-in-one-strip open_document colour-map.tif
step open-run-length-map open_document runs-map.bmp
step open-ycbcr-map-in-one-strip open_document ycbcr-map.tif
step open-one-pixel-wide-map open_document thin.tif
step open-forty-pixel-wide-map open_document forty-columns.tif
step open-chain-as-curve open_chain_as_curve chain.tif

step open-series open_document series.txt
step menus-of-series walk_menus
step pointer-over-series move_over_view
step resize-series resize_window 1100 800
step convolution-series-dialog open_convolution 'Gaussian convolution of a series'
step convolution-series-steps convolve
step display-steps-dialog display_open v 'Convolution steps'
step display-step-refused display_step_refused
step display-one-step display_retype_step 2
step display-series-hidden display_show c
step display-series-shown display_show c
step display-extended-series display_show e
step convolution-series-close-asks ask_to_close_analysis alt+a c
step convolution-series-closed close_analysis_yes
step open-series-near-1e6 open_document narrow.txt
step axes-series-0-and-1e308 axes_series huge.txt 0 1e308
step axes-series-9e307-either-way axes_series wide.txt 9e307 -9e307
step axes-series-subnormal axes_series subnormal.txt 0 5e-324 1e-323

step open-curve open_document curve.txt
step menus-of-curve walk_menus
step pointer-over-curve move_over_view
step keys-zoom-and-pan-curve changes_view keys_zoom_and_pan
step convolution-curve-dialog open_convolution 'Gaussian convolution of a curve'
step convolution-extension-dialog open_extension
step convolution-extension-chosen choose_extension
step convolution-curve-steps convolve
step display-x-signal display_show x
step display-y-signal display_show y
step display-curve-back display_show c
step display-curve-steps-dialog display_open v 'Convolution steps'
step display-curve-one-step display_one_step 3
step convolution-curve-close-asks ask_to_close_analysis alt+a c
step convolution-curve-closed close_analysis_yes
step refusals-curve-dialog open_convolution 'Gaussian convolution of a curve'
step refusals-curve-begin-cleared-esc curve_begin_cleared_escape
step refusals-curve-dialog-again curve_dialog_again
step refusals-curve-steps convolve
step refusals-save-image-gone-folder save_image_into_gone_folder
step refusals-save-report-gone-folder save_report_into_gone_folder
step refusals-close-asks ask_to_close_analysis alt+a c
step refusals-closing-esc close_analysis_escape
step refusals-open-picture open_picture
step refusals-open-empty-text open_refused_text empty.txt ''
step refusals-open-words open_refused_text words.txt 'Depth of the well\nnot measured\n'
step refusals-open-one-value open_refused_text one-value.txt 'Depth\n12,5\n'
step refusals-open-map open_document map.tif
step refusals-damaged-over-map open_damaged_over_map

while read -r name; do
  [ -n "$name" ] && step "damaged-${name//./-}" open_damaged "$name"
done <"$files/damaged.txt"
step menus-after-damaged walk_menus

# The last step ends the program: it is awaited instead of checked.
step_number=$((step_number + 1))
step_label=$(printf '%02d-quit-by-close-box' "$step_number")
note "$step_label"
click_close_box "$main"
for ((i = 0; i < guard * 20; i++)); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.05; done
"$screen" shot "$out/$step_label.png" || fail "no screenshot"
kill -0 "$program_pid" 2>/dev/null && fail "the program still runs $guard s after its close box"
wait "$program_pid"
status=$?
program_pid=""
[ $status -eq 0 ] || fail "the program ended with status $status"
# The preferences keep the folder of the last document opened.
[ "$(head -n 1 "$out/run/Morvalis.ini" 2>/dev/null)" = "$files/" ] ||
  check_failed "the preferences file run/Morvalis.ini does not start with the documents' folder $files/"

note "$step_number steps in $((SECONDS - started)) s; screenshots in $out"
if [ ${#failures[@]} -gt 0 ]; then
  printf 'display walk: %d check(s) failed:\n' "${#failures[@]}" >&2
  printf '  %s\n' "${failures[@]}" >&2
  exit 1
fi
note "passed"
