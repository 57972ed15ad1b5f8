# The Display menu after each analysis (sourced by walk.sh): the boxes and the cover of one box size with
# their size chooser, the convolution steps with their chooser, the series or curve under them, the
# extended data, the X and Y signals, the correlation's image and the dilated image.

display_dialog=""

# display_item KEY: Display > the item of that mnemonic, from the main window.
display_item() {
  activate "$main"
  xdotool key alt+d "$1"
}

# display_open KEY TITLE: a Display item that asks first: its chooser, kept on the screen for its shot.
display_open() {
  display_item "$1"
  display_dialog=$(wait_window "^$2\$" 10) || fail "Display showed no dialog \"$2\""
  activate "$display_dialog"
}

# display_answer KEYS...: keys typed into the open chooser; the last must end it.
display_answer() {
  activate "$display_dialog"
  xdotool key "$@"
  wait_gone "$display_dialog" 5 || fail "the keys $* did not close the chooser"
}

# Box size chooser: the third size (two down from the first) and Enter.
display_boxes_third_size() {
  display_answer Down Down Return
}

# Its close box cancels.
display_chooser_close_box() {
  click_close_box "$display_dialog"
  wait_gone "$display_dialog" 5 || fail "the chooser's close box did not close it"
}

# Step chooser: one step, typed into the field the third button opens; Enter is OK.
display_one_step() {
  activate "$display_dialog"
  xdotool key Tab Tab space Tab
  xdotool type "$1"
  display_answer Return
}

# A step out of the count is refused in a warning box; the chooser stays open behind it.
display_step_refused() {
  activate "$display_dialog"
  xdotool key Tab Tab space Tab ctrl+a
  xdotool type 99
  xdotool key Return
  local box
  box=$(wait_window '^Warning$' 10) || fail "a step out of the count showed no warning"
  activate "$box"
  xdotool key Return
  wait_gone "$box" 5 || fail "the warning did not close"
  shown "$display_dialog" || fail "the step chooser closed on a refused step"
}

# display_retype_step STEP: back in the chooser's field after a refusal, the step typed over; Enter is OK.
display_retype_step() {
  activate "$display_dialog"
  xdotool key ctrl+a
  xdotool type "$1"
  display_answer Return
}

# An item that shows without asking; the program goes on.
display_show() {
  display_item "$1"
  sleep 0.5
}
