# What the program says when it cannot do what was asked (sourced by walk.sh): the curve dialog left
# by Esc with its Begin field cleared, the closing question left by Esc, saves into a folder that is
# gone, a picture of another kind opened, text files that hold no series, and a damaged file opened over
# a map.

refusal_box=""

# The curve dialog in interval mode (the radio group after the three variance fields: Down moves to its
# second choice, space takes it), Begin cleared, then Esc: the dialog goes and leaves the command usable.
curve_begin_cleared_escape() {
  activate "$convolution_dialog"
  xdotool key Tab Tab Tab Down space Tab ctrl+a BackSpace
  sleep 0.2
  "$screen" shot "$out/$step_label-cleared.png" >/dev/null 2>&1
  xdotool key Escape
  wait_gone "$convolution_dialog" 5 || fail "Esc did not close the curve dialog"
}

# The command chosen again after that Esc opens its dialog, and nothing went to the console.
curve_dialog_again() {
  open_convolution 'Gaussian convolution of a curve'
  grep -q "bad optional access" "$log" && check_failed "the convolution command printed \"bad optional access\""
}

# Esc leaves the closing question without an answer: the analysis closes as with Yes.
close_analysis_escape() {
  activate "$closing"
  xdotool key Escape
  wait_gone "$closing" 5 || fail "Esc did not close the question \"Closing\""
  wait_gone "$estimation" 10 || check_failed "Esc on \"Closing\" left the analysis and its estimation window"
}

# expect_said TEXT WHAT: the program's console holds the line TEXT, word for word, after WHAT.
expect_said() {
  grep -qxF -- "$1" "$log" || check_failed "$2 did not say on the console: $1"
}

# The error box that names a file: closed by Enter.
# expect_error_box WHAT TEXT-IN-FILE-NAME
expect_error_box() {
  if refusal_box=$(wait_window '^Error$' 8); then
    activate "$refusal_box"
    "$screen" shot "$out/$step_label-box.png" >/dev/null 2>&1
    xdotool key Return
    wait_gone "$refusal_box" 5 || fail "Enter did not close the error box of $1"
  else
    check_failed "$1 gave no error box"
  fi
}

# save_into_gone_folder KEYS NAME WHAT: the save command of KEYS (on the window active), the file dialog
# given a path in a folder that is removed before Enter.
save_into_gone_folder() {
  local keys=$1 name=$2 what=$3 dialog
  # shellcheck disable=SC2086 # the keys are separate words
  xdotool key $keys
  dialog=$(wait_window '^Save as' 10) || fail "$what showed no file dialog"
  mkdir -p "$files/gone"
  xdotool type --delay 2 "$files/gone/$name"
  rmdir "$files/gone"
  xdotool key Return
  if ! wait_gone "$dialog" 2; then
    xdotool key Return
    wait_gone "$dialog" 5 || fail "the file dialog stayed open after Enter"
  fi
  expect_error_box "$what"
  expect_said "Cannot write the file \"$files/gone/$name\": No such file or directory" "$what"
}

save_image_into_gone_folder() {
  activate "$main"
  save_into_gone_folder "alt+f s" curve.tif "File > Save image... into a folder that is gone"
}

save_report_into_gone_folder() {
  activate "$estimation"
  save_into_gone_folder "alt+e s" report.txt "Estimation > Save... into a folder that is gone"
}

# A PNG picture (a screenshot of this walk) opened: the open error box, the window empty.
open_picture() {
  cp "$out/01-start.png" "$files/picture.png" || fail "no picture to open"
  choose_file picture.png
  expect_error_box "opening a PNG picture"
}

# A damaged file opened over a map with the pointer over it: the error box, then the view, the scale and
# the pointer's read-out all empty.
open_damaged_over_map() {
  move_over_view
  choose_file "$(head -n 1 "$files/damaged.txt")"
  expect_error_box "opening a damaged file over the map"
}

# open_refused_text NAME TEXT: a text file that holds no series and no curve, opened: the error box.
open_refused_text() {
  printf '%b' "$2" >"$files/$1" || fail "could not write $1"
  choose_file "$1"
  expect_error_box "opening $1"
}
