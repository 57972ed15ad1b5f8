# What the user is shown (sourced by walk.sh): a box counting whose Maximum the dialog takes but the count
# cannot (boxes above 1e9 pixels) ends in a warning box that says why, and no analysis opens.

refusal_box=""

# Analysis > Box counting... with 1e10 typed over the largest size, then OK (before Cancel at the end of
# the tab chain): the warning box comes up.
box_counting_too_large() {
  open_box_counting
  xdotool key ctrl+a
  xdotool type 1e10
  xdotool key shift+Tab shift+Tab space
  wait_gone "$box_dialog" 5 || fail "OK did not close the box-counting dialog"
  refusal_box=$(wait_window '^Warning$' 30) || fail "no warning box after a Maximum of 1e10"
}

# Enter closes the warning; no estimation window opened behind it.
refusal_closed() {
  activate "$refusal_box"
  xdotool key Return
  wait_gone "$refusal_box" 5 || fail "Enter did not close the warning box"
  xdotool search --onlyvisible --name '^Estimation$' >/dev/null 2>&1 &&
    check_failed "a refused count opened an estimation window"
  return 0
}

