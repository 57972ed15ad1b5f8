# The estimation window's refused fits (sourced by walk.sh), on the box counting's window in Non linear
# with a x^d + c (three parameters): a bound that leaves one point is refused and keeps the fit; Linear
# Log. over that one point is refused and leaves no fit, nor an estimation block in the report; a bound
# above the last point brings a fit back.

refused_fit_box=""

# The bound fields, left of their Pick buttons.
click_min_field() { click_under_axes 117 48; }
click_max_field() { click_under_axes 117 76; }

# The warning of a refused fit: kept on the screen for its screenshot, then closed by Enter.
expect_refusal_box() {
  refused_fit_box=$(wait_window '^Warning$' 30) || { check_failed "$1 showed no warning"; return; }
  activate "$refused_fit_box"
  "$screen" shot "$out/$step_label-box.png" >/dev/null 2>&1
  xdotool key Return
  wait_gone "$refused_fit_box" 5 || fail "Enter did not close the warning of $1"
}

# Min copied into Max, then Enter: one point for three parameters. The fitted curve stays drawn.
estimation_refused_bound() {
  find_estimation_axes
  "$screen" shot "$out/view-before.png" "$AX" "$AY" "$AW" "$AH" || fail "no screenshot"
  click_min_field
  xdotool key ctrl+a ctrl+c
  click_max_field
  xdotool key ctrl+a ctrl+v Return
  expect_refusal_box "Max typed equal to Min"
  picture_differs "$out/view-before.png" "$AX" "$AY" "$AW" "$AH" &&
    check_failed "a refused bound changed the estimation window's view"
  rm -f "$out/view-before.png" "$out/view-after.png"
}

# Linear Log., the item under "Non linear", over the one point: refused, and the fit goes with it.
estimation_refused_type() {
  find_estimation_axes
  click_under_axes 117 113
  wait_popup_but "$estimation" >/dev/null || fail "the type list did not open"
  xdotool key Down Return
  expect_refusal_box "Linear Log. over one point"
}

# Estimation > Save... after the refused type: the curves alone, no estimation block.
estimation_refused_report() {
  estimation_keys alt+e s
  local dialog
  dialog=$(wait_window '^Save as' 10) || fail "Save... showed no file dialog"
  xdotool type --delay 2 "$files/refused"
  xdotool key Return
  wait_gone "$dialog" 5 || fail "the file dialog stayed open after Enter"
  until_true "$guard" test -s "$files/refused.txt" || { check_failed "no report at $files/refused.txt"; return; }
  grep -q "^Curves" "$files/refused.txt" || check_failed "the report after a refused fit holds no curves"
  grep -q "ESTIMATION" "$files/refused.txt" && check_failed "the report after a refused fit holds a fit"
  return 0
}

# A Max above the last point: the line is fitted over the whole curve again.
estimation_range_back() {
  find_estimation_axes
  click_max_field
  xdotool key ctrl+a
  xdotool type 1e9
  xdotool key Return
}
