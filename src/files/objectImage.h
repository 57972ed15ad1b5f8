// objectImage.h — the image of one object of a transcribed dilation, cut to its bounding box.
#pragma once

#include "runtime/Value.h"

namespace files {

// getImgObj(ptLim, obj, num, orig): the image of object `num` (record `obj`) of the border list
// `ptLim`, whose positions are those of IMGDILAT. From the analysed selection of IMG (ATTR.select)
// when `orig` is not 0, the margin being half the rows by which IMGDILAT exceeds that selection;
// else from IMGDILAT.
rt::Image8 getImgObj(const rt::Value& ptLim, const rt::Value& obj, double num, double orig);

}  // namespace files
