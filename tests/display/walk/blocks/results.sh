# Results that cannot be computed and state that must not outlive its document (sourced by walk.sh): a
# radial centre on the border of the map, on a background pixel and on an object pixel; the step count of
# an erosion, kept by a cancelled Open and cleared by a file chosen; flat documents (one pixel dilated,
# equal values, one point repeated) whose estimation window says when the exponent is undetermined.

results_box=""

# The radial dialog just opened, the focus on the centre's column: X and Y typed, Enter in the row's field
# is OK.
# results_radial_centre X Y
results_radial_centre() {
  activate "$radial_dialog"
  xdotool key ctrl+a
  xdotool type "$1"
  xdotool key Tab ctrl+a
  xdotool type "$2"
  xdotool key Return
  wait_gone "$radial_dialog" 5 || fail "Enter did not close the radial dialog"
}

# A centre on a background pixel of the border: no estimation window, a warning that names the border,
# kept on the screen for its screenshot.
results_radial_border_background() {
  results_radial_centre "$@"
  results_box=$(wait_window '^Warning$' 30) || fail "a centre on the border showed no warning"
  [ -z "$(xdotool search --onlyvisible --name '^Estimation$' 2>/dev/null)" ] ||
    check_failed "a centre on a background pixel of the border opened an estimation window"
}

# A centre on an object pixel of the border: the estimation window opens on its one point, and the
# warning over it names the border.
results_radial_border_object() {
  results_radial_centre "$@"
  estimation=$(wait_window '^Estimation$' 60) || fail "no estimation window for a centre on an object pixel"
  results_box=$(wait_window '^Warning$' 30) || fail "a centre on the border showed no warning"
}

results_close_box() {
  activate "$results_box"
  xdotool key Return
  wait_gone "$results_box" 5 || fail "Enter did not close the box"
}

# File > Open..., left with Esc: nothing changes, the erosion's step count stays under the view.
results_open_cancelled() {
  click_first_item
  local dialog
  dialog=$(wait_window '^Open' 10) || fail "File > Open... showed no file dialog"
  xdotool key Escape
  wait_gone "$dialog" 5 || fail "Esc did not close the file dialog"
}

# A map of one object pixel (no curve, so no question): the status line no longer shows the erosion's
# step count.
results_open_dot() {
  open_document dot.tif
}
