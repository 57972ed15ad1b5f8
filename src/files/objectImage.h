// objectImage.h — the image of one object of a transcribed dilation, cut to its bounding box.
#pragma once

#include <cstdint>

#include "kernels/transcription.h"
#include "runtime/Value.h"

namespace files {

// The image of object `num` (record `object`) of the border list `ptLim`, whose positions are those of
// IMGDILAT: from IMGDILAT, or with `fromSource` from the document's pixels under it. Where IMGDILAT lies
// in IMG is ATTR's offset of a dilation, an erosion or a clusters run, read within the selection the
// analysis ran on (ATTR.select); without that offset, IMGDILAT is taken to exceed the selection (or IMG)
// by the same margin on every side.
rt::Image8 objectImage(const kernels::BorderPoints& ptLim, const kernels::ObjectRecord& object, std::int32_t num,
                       bool fromSource);

// getImgObj(ptLim, obj, num, orig): objectImage from the by-name lists; from the source when `orig` is not 0.
rt::Image8 getImgObj(const rt::Value& ptLim, const rt::Value& obj, double num, double orig);

}  // namespace files
