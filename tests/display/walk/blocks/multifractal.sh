# The multifractal analyses of the map (sourced by walk.sh): by boxes and by correlation from the
# Analysis > Multifractal menu, each ending in the multifractal window, whose generalised dimensions are
# shown for the screenshot.

multifractal_dialog=""

# Analysis > Multifractal > By boxes...: the box-counting dialog, its focus on the largest size.
multifractal_open_boxes() {
  activate "$main"
  xdotool key alt+a m b
  multifractal_dialog=$(wait_window '^Box counting$' 10) || fail "Analysis > Multifractal > By boxes showed no dialog"
  activate "$multifractal_dialog"
}

# OK as the dialog opened (sizes a factor 2 apart, boxes on a grid), before Cancel at the end of the tab
# chain: the moments open in the multifractal window. The closing steps know it as the open estimation.
multifractal_boxes() {
  xdotool key shift+Tab shift+Tab space
  wait_gone "$multifractal_dialog" 5 || fail "OK did not close the box-counting dialog"
  estimation=$(wait_window '^Multifractal estimation$' 60) || fail "no multifractal window after the boxes"
}

# Display > Generalised dimensions of the multifractal window: D(q) with its comment, the menu closed.
multifractal_dimensions() {
  activate "$estimation"
  xdotool key alt+d g
  wait_no_popup_but "$estimation" || fail "the Display menu of the multifractal window stayed open"
}

# No window of the program is shown but the main window and the one given.
wait_no_popup_but() {
  until_true "$guard" no_popup_but "$1"
}

no_popup_but() {
  [ -z "$(popups | grep -vx "$1")" ]
}

# Analysis > Multifractal > By correlation... with the boxes open: the closing question first, then the
# dialog with the proposed distance and q from -10 to 10 in its fields.
multifractal_open_correlation() {
  ask_to_close_analysis alt+a m c
  close_analysis_yes
  multifractal_dialog=$(wait_window '^Multifractal correlation$' 10) ||
    fail "Analysis > Multifractal > By correlation showed no dialog"
  activate "$multifractal_dialog"
}

# OK on the proposed values: the sandbox moments open in the multifractal window.
multifractal_correlation() {
  xdotool key shift+Tab shift+Tab space
  wait_gone "$multifractal_dialog" 5 || fail "OK did not close the multifractal correlation dialog"
  estimation=$(wait_window '^Multifractal estimation$' 60) || fail "no multifractal window after the correlation"
}
