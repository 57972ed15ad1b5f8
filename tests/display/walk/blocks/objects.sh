# Objects of a dilated image (sourced by walk.sh): the map dilated, transcribed into objects, the box of
# their counts, every border point drawn, and one object picked on the map and inspected.

objects_dialog="" objects_estimation="" objects_box=""

# Analysis > Dilation... on the whole map, three steps typed over the proposed number, Enter is OK: the
# dilated image is shown and the estimation window opens on the dilation curve.
objects_dilate() {
  activate "$main"
  xdotool key alt+s a
  xdotool key alt+a d
  objects_dialog=$(wait_window '^Dilation$' 10) || fail "Analysis > Dilation showed no dialog"
  activate "$objects_dialog"
  xdotool key ctrl+a
  xdotool type 3
  xdotool key Return
  wait_gone "$objects_dialog" 5 || fail "Enter did not close the dilation dialog"
  objects_estimation=$(wait_window '^Estimation$' 60) || fail "no estimation window after the dilation"
}

# Dilation > Transcription: the dilated image becomes objects behind the progress window (the next step
# waits for the box that needs them).
objects_transcribe() {
  activate "$main"
  xdotool key alt+i t
  sleep 1
}

# Dilation > Dilation information: the counts in a box, kept on the screen for its screenshot.
objects_information() {
  activate "$main"
  xdotool key alt+i i
  objects_box=$(wait_window '^Informations$' 10) || fail "Dilation > Dilation information showed no box"
}

# Enter closes a box of the program.
objects_close_box() {
  activate "$objects_box"
  xdotool key Return
  wait_gone "$objects_box" 5 || fail "Enter did not close the box"
}

# Dilation > Border points: every border point as a red dot over the dilated image.
objects_border_points() {
  activate "$main"
  changes_view xdotool key alt+i b
}

# Dilation > Select object, then a click on the middle of the map: the object around it is inspected in
# green and blue with its counts in a box, or, where no object holds the pixel, "No object selected.".
objects_select() {
  activate "$main"
  shot_menu_bar "$main" "$out/main-menus.png"
  xdotool key alt+i o
  # The pick has started once the menus are hidden.
  until_true "$guard" other_menu_bar "$main" "$out/main-menus.png" || fail "Dilation > Select object started no pick"
  find_axes
  xdotool mousemove $((AX + AW / 2)) $((AY + AH / 2)) click 1
  objects_box=$(wait_window '^(Informations|Warning)$' 10) || fail "the pick of an object showed no box"
}
