# The field a dialog opens on (sourced by walk.sh): its text is selected, so that a value typed at once
# replaces it instead of joining it. The value the program receives tells which: each walk below ends in
# a refused box counting whose words name a size that only the typed value gives.

# said_after LINES TEXT WHAT: the program's console holds the line TEXT, word for word, past its first
# LINES lines, after WHAT.
said_after() {
  tail -n +$(($1 + 1)) "$log" | grep -qxF -- "$2" || check_failed "$3 did not say on the console: $2"
}

console_lines() {
  wc -l <"$log"
}

# close_warning WHAT: the warning box that WHAT gave, closed by Enter.
close_warning() {
  local box
  if box=$(wait_window '^Warning$' 30); then
    activate "$box"
    xdotool key Return
    wait_gone "$box" 5 || fail "Enter did not close the warning box of $1"
  else
    check_failed "$1 gave no warning box"
  fi
}

# Analysis > Box counting... over the whole map with 3e9 typed at once, then OK (before Cancel at the end
# of the tab chain): the sizes 2, 4, ..., 2^31 are refused by the largest. Typed after the map's 420 the
# field would read 4203e9, whose largest size is 2^41.
box_counting_first_field_typed_over() {
  select_all
  open_box_counting
  "$screen" shot "$out/$step_label-opened.png" >/dev/null 2>&1
  local lines
  lines=$(console_lines)
  xdotool type 3e9
  xdotool key shift+Tab shift+Tab space
  wait_gone "$box_dialog" 5 || fail "OK did not close the box-counting dialog"
  close_warning "a Maximum of 3e9"
  said_after "$lines" "The largest box size, 2147483648 pixels, is above 1e9." "3e9 typed over the Maximum"
}

# Selection > By coordinates... over the whole map (420 x 300), 221 typed at once over its left column, then
# 201 over its top row (reached by Tab), then Enter: the selection of columns 221 to 420 and rows 201 to 300
# is taken. Typed after the selection's 1 the column would read 1221, past the right one, and be refused.
# The size read back: Box counting proposes the larger side, 200, and e7 typed after it asks for boxes up
# to 2e9 pixels, refused by the largest, 2^30 (the whole map's 420e7 would end at 2^31).
selection_first_field_typed_over() {
  select_all
  activate "$main"
  xdotool key alt+s c
  local dialog lines
  dialog=$(wait_window '^Selection$' 10) || fail "Selection > By coordinates showed no dialog"
  activate "$dialog"
  "$screen" shot "$out/$step_label-opened.png" >/dev/null 2>&1
  xdotool type 221
  xdotool key Tab
  xdotool type 201
  xdotool key Return
  if ! gone_within "$dialog" 5; then
    check_failed "the selection of columns 221 to 420 and rows 201 to 300 typed over the dialog was refused"
    close_warning "the refused selection"
    activate "$dialog"
    xdotool key Escape
    wait_gone "$dialog" 5 || fail "Esc did not close the selection dialog"
  fi
  open_box_counting
  lines=$(console_lines)
  xdotool key End
  xdotool type e7
  xdotool key shift+Tab shift+Tab space
  wait_gone "$box_dialog" 5 || fail "OK did not close the box-counting dialog"
  close_warning "a Maximum of the selection's larger side followed by e7"
  said_after "$lines" "The largest box size, 1073741824 pixels, is above 1e9." \
    "the selection typed over, then its larger side followed by e7 as the Maximum"
}
