# Series at the ends of the doubles in the main window (sourced by walk.sh): values more than the largest
# double / pixels apart, up to 1e308 in all, and subnormal ones, each drawn across its view on axes whose
# values read their ticks.

# axes_series NAME VALUE...: a series of 300 values, the given ones in turn, written and opened.
axes_series() {
  local name=$1 i
  shift
  for ((i = 0; i < 300; i++)); do
    printf '%s\t\n' "${@:i % $# + 1:1}"
  done >"$files/$name"
  open_document "$name"
}
