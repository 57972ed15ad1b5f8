// roadMap.h — the large road map of the display walk, made the same way by the program that writes it
// and by the one that checks how it is shown.
#pragma once

#include "support/fixtures.h"

namespace display {

// Large enough that a window shows it at a few percent, where one screen pixel covers a block of some
// thirty image pixels on a side and a one-pixel road is easily skipped.
inline constexpr int roadSide = 16384;

// Roads every 256 to 384 pixels both ways and the main diagonal: 1 on the roads, 0 elsewhere.
inline rt::Image8 roadMap() {
  return fixtures::roadNetwork(roadSide, roadSide, 256, 16);
}

}  // namespace display
