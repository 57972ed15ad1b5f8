# Gaussian convolution of a series and of a curve (sourced by walk.sh): the dialog of the document's kind,
# the extension dialog from Advanced..., and the steps drawn with their estimation window.

convolution_dialog="" extension_dialog=""

# Analysis > Gaussian convolution...: the dialog of the document's kind, the focus on the number of steps.
# open_convolution TITLE
open_convolution() {
  activate "$main"
  xdotool key alt+a g
  if ! convolution_dialog=$(look_for_window "^$1\$" 2); then
    xdotool key Return
    convolution_dialog=$(wait_window "^$1\$" 10) || fail "Analysis > Gaussian convolution showed no dialog \"$1\""
  fi
  activate "$convolution_dialog"
}

# Advanced..., three back from the first field (before OK and Cancel): the extension dialog over it.
open_extension() {
  activate "$convolution_dialog"
  xdotool key shift+Tab shift+Tab shift+Tab space
  extension_dialog=$(wait_window '^Signal extension$' 10) || fail "Advanced... showed no extension dialog"
  activate "$extension_dialog"
}

# Enter chooses the preselected extension and closes the dialog.
choose_extension() {
  xdotool key Return
  wait_gone "$extension_dialog" 5 || fail "Enter did not close the extension dialog"
}

# Enter is OK: the steps are drawn over the data and the estimation window opens on their measurements.
convolve() {
  activate "$convolution_dialog"
  xdotool key Return
  wait_gone "$convolution_dialog" 5 || fail "Enter did not close the convolution dialog"
  estimation=$(wait_window '^Estimation$' 60) || fail "no estimation window after the convolution"
}
