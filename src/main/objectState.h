// objectState.h — the objects of a transcribed dilated image, as the transcription keeps them in ATTR.
#pragma once

#include <vector>

#include "kernels/transcription.h"  // BorderPoint (16 bytes a record), ObjectRecord

namespace app {

// ptLim and obj as the transcription kernel gives them: positions are 1-based pixels of IMGDILAT, object
// n is obj[n - 1]. They describe the image of the last transcription until a new one replaces them.
struct ObjectAttr {
  kernels::BorderPoints ptLim;             // one list per row of IMGDILAT, each by decreasing x
  std::vector<kernels::ObjectRecord> obj;  // the clusters and gaps, parents before their children
};

}  // namespace app
