// objectImage.h — the image of one object of a transcribed dilation, cut to its bounding box.
#pragma once

#include <vector>

#include "runtime/Value.h"

namespace files {

// A border point of the transcription: its position in the dilated image (1-based), its object, and
// the bits that say where runs of the object begin (128) and end (8).
struct BorderPoint {
  double x = 0;
  double y = 0;
  double numObj = 0;
  int dil = 0;
};
using BorderRows = std::vector<std::vector<BorderPoint>>;  // one element per row of the dilated image

// The object: its top border point and its type (0 cluster, otherwise gap).
struct ObjectRef {
  double topX = 0;
  double topY = 0;
  double type = 0;
};

// The object's bounding box in which its runs, paired from its run ends in list order, are copied from
// `source`; 0 elsewhere. A border point at (x, y) stands for the source pixel (x - margin, y - margin).
// A cluster's runs include their ends, a gap's only the pixels strictly between them.
rt::Image8 objectImage(const BorderRows& ptLim, const ObjectRef& obj, double num, const rt::Image8& source,
                       int margin);

// The border point rows and the object record as the transcription gives them.
BorderRows borderRows(const rt::Value& ptLim);
ObjectRef objectRef(const rt::Value& obj);

// getImgObj(ptLim, obj, num, orig): from the analysed selection of IMG when `orig` is not 0 (the
// margin is then half the rows by which IMGDILAT exceeds that selection), else from IMGDILAT.
rt::Image8 getImgObj(const rt::Value& ptLim, const rt::Value& obj, double num, double orig);

}  // namespace files
