# What the user is shown (sourced by walk.sh): a box counting whose Maximum the dialog takes but the count
# cannot (boxes above 1e9 pixels) ends in a warning box that says why, and no analysis opens; a map of
# density 1/2 seen just below full size keeps its density; a BMP map larger than Qt reads by default opens.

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
  # A Maximum of 1e10 gives the sizes 2, 4, ..., 2^33: the largest is the one refused, by its value.
  expect_said "The largest box size, 8589934592 pixels, is above 1e9." "the refused count"
  return 0
}

# A map of density 1/2 seen at 99 %, made to the size of the map view as it is now: each object pixel
# lights the one screen pixel that holds its centre, so about half the view is black.
density_map_just_below_full_size() {
  geometry_of "$main"
  local axes
  axes=$("$screen" axes "$X" "$Y" "$WIDTH" "$HEIGHT") || fail "no map view to size the density map on"
  eval "$axes"
  "$screen" density-map "$files/density.bmp" "$AW" "$AH" || fail "could not write the density map"
  open_document density.bmp
  geometry_of "$main"
  local result status
  result=$("$screen" density "$out/view-density.png" "$X" "$Y" "$WIDTH" "$HEIGHT")
  status=$?
  rm -f "$out/view-density.png"
  note "$result"
  [ $status -eq 0 ] || check_failed "the map of density 1/2 at 99 %: $result"
}

# A one-bit BMP map of 8192 x 4097 pixels, past the 33,554,432 pixels that Qt's image reader takes by
# default (the density map's sizes are those seen at 99 %): opened, the window shows it.
large_bmp_map() {
  "$screen" density-map "$files/large.bmp" 8110 4056 || fail "could not write the large map"
  open_document large.bmp
}
