// dilationState.h — what a dilation, an erosion or a clusters run leaves for the commands that follow.
//
// The dilated (or eroded) image IMGDILAT lives in its own pixels; the commands that read it against the
// document (the object's source image, the transcription's readers) need to know where it lies in IMG,
// which its size alone cannot tell once one more step or an erosion has run on a partial selection.
#pragma once

#include <optional>

#include "kernels/transcription.h"  // DilatInfo: the counts of one transcribed image

namespace app {

// Where IMGDILAT lies in IMG: IMGDILAT's pixel (c, r) covers IMG's pixel (c + x, r + y), both 1-based.
// Negative or past IMG's size where the dilation grew beyond the document.
struct PixelOffset {
  int x = 0;
  int y = 0;
  friend bool operator==(const PixelOffset&, const PixelOffset&) = default;
};

// The ATTR fields of a dilation, a clusters run or an erosion. An erosion opens no analysis: it keeps
// only where its image lies (and, after a transcription, the object chosen), so nbDilat is empty then.
struct DilationAttr {
  std::optional<int> nbDilat;  // steps done, counting the added ones; none after an erosion
  kernels::Count nbPt = 0;     // object pixels before the first step: the curve's normalising factor
  bool mod = false;            // the curve's values are border-corrected; an added step keeps that
  int selectObj = 0;           // the object inspected (1-based), 0 for none
  PixelOffset offset;          // where IMGDILAT lies in IMG
  friend bool operator==(const DilationAttr&, const DilationAttr&) = default;
};

// The counts of the last transcription (area, border length, objects, clusters, gaps).
using DilationInfo = kernels::DilatInfo;

}  // namespace app
