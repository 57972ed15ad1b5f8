# Dilation, erosion, one more step and clusters (sourced by walk.sh): the map dilated and grown by a step,
# eroded, refused one more step after the erosion, a long clusters run over the erosion's transcription
# stopped, then counted in clusters.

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

# A clusters run of many steps, saved, over the eroded image, its transcription and its border points:
# the view kept first, then the run started behind its progress window. Each step writes its image, which
# keeps the run long enough for Stop.
clusters_long_run() {
  find_axes
  "$screen" shot "$out/view-before-clusters.png" "$AX" "$AY" "$AW" "$AH" || fail "no screenshot"
  mkdir -p "$files/clusters"
  clusters_open
  activate "$dilation_dialog"
  xdotool key ctrl+a
  xdotool type -- "$1"
  # Save the results, then its file name.
  xdotool key Tab space Tab ctrl+a
  xdotool type --delay 2 "$files/clusters/run"
  xdotool key Return
  wait_gone "$dilation_dialog" 5 || fail "Enter did not close the dialog"
  progress=$(wait_window '^Processing$' 20) || fail "no progress window during the clusters run"
  sleep 1
}

# Stop ends the run: no analysis opens, the view shows the eroded image and its border points as before
# the run, and the report holds a line for each step image written.
clusters_stop() {
  shown "$progress" || check_failed "the clusters run ended before its Stop was tried"
  activate "$progress"
  geometry_of "$progress"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 20)) click 1
  wait_gone "$progress" 60 || fail "Stop did not end the clusters run"
  sleep 1
  xdotool search --onlyvisible --name '^Estimation$' >/dev/null 2>&1 &&
    check_failed "a stopped clusters run opened an estimation window"
  find_axes
  "$screen" shot "$out/view-after.png" "$AX" "$AY" "$AW" "$AH" || fail "no screenshot"
  cmp -s "$out/view-before-clusters.png" "$out/view-after.png" ||
    check_failed "after Stop the view is not the one before the clusters run"
  local lines images
  lines=$(wc -l <"$files/clusters/run.txt")
  images=$(find "$files/clusters" -name 'run*.tif' | wc -l)
  note "stopped after $images of 2001 step images, $lines report lines"
  ((images > 0 && images < 2001 && lines == images + 1)) ||
    check_failed "after Stop: $images step images and $lines report lines (the header and a line per image)"
}

# The File and Dilation menus pulled down in turn for their screenshots (Save border is in the first),
# each left by Esc.
clusters_stopped_menus() {
  local menu
  for menu in file:f dilation:i; do
    activate "$main"
    xdotool key "alt+${menu#*:}"
    sleep 0.5
    "$screen" shot "$out/$step_label-${menu%:*}.png" >/dev/null 2>&1
    xdotool key Escape
    sleep 0.3
  done
}
