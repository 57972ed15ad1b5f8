# Dilation, erosion, one more step and clusters (sourced by walk.sh): the map dilated and grown by a step,
# eroded, refused one more step after the erosion, then counted in clusters.

dilation_dialog="" dilation_box=""

# Analysis > Dilation... on the whole map: the dialog, kept on the screen.
dilation_open() {
  activate "$main"
  xdotool key alt+s a
  xdotool key alt+a d
  dilation_dialog=$(wait_window '^Dilation$' 10) || fail "Analysis > Dilation showed no dialog"
}

# Analysis > Clusters..., by its own key.
clusters_open() {
  activate "$main"
  xdotool key alt+s a
  xdotool key alt+a u
  dilation_dialog=$(wait_window '^Clusters$' 10) || fail "Analysis > Clusters showed no dialog"
}

# The number typed over the proposed one, Enter is OK.
dilation_answer() {
  activate "$dilation_dialog"
  xdotool key ctrl+a
  xdotool type -- "$1"
  xdotool key Return
  wait_gone "$dilation_dialog" 5 || fail "Enter did not close the dialog"
}

# A dilation (or clusters run) of `nb` steps: the dilated image and the estimation window on its curve.
dilation_run() {
  dilation_answer "$1"
  estimation=$(wait_window '^Estimation$' 60) || fail "no estimation window after $1 steps"
}

# Dilation > One more step: the image grows by a step and the curve gains a point.
dilation_more_step() {
  activate "$main"
  xdotool key alt+i s
  sleep 1
  shown "$estimation" || check_failed "one more step closed the estimation window"
}

# An erosion of two steps: the eroded image shown, no analysis and no estimation window.
dilation_erode() {
  dilation_answer -2
  sleep 1
  [ -z "$(xdotool search --onlyvisible --name '^Estimation$' 2>/dev/null)" ] ||
    check_failed "an erosion opened an estimation window"
}

# One more step after the erosion: refused in a warning box, kept on the screen for its screenshot.
dilation_more_step_refused() {
  activate "$main"
  xdotool key alt+i s
  dilation_box=$(wait_window '^Warning$' 10) || fail "one more step after an erosion showed no warning"
}

dilation_close_box() {
  activate "$dilation_box"
  xdotool key Return
  wait_gone "$dilation_box" 5 || fail "Enter did not close the box"
}
