// borderValues.h — border point lists and object records as the by-name values carry them, both ways.
#pragma once

#include <string>
#include <vector>

#include "kernels/common.h"
#include "kernels/transcription.h"
#include "runtime/Value.h"

namespace kernels {

// One list per row, of point records {x, y, numObj, dil}.
rt::Value borderPointsValue(const BorderPoints& ptLim);
// One record per object {type, objPere, nbPoint, nbPointP, nbPtLim, ptLimHD {x, y}}.
rt::Value objectsValue(const std::vector<ObjectRecord>& obj);

// The border point list read back from a value of an image `columns` wide: every point must lie in
// it, on the row of the list that holds it. Refused values name `caller` in the error.
BorderPoints borderPointsFrom(const rt::Value& v, Count columns, const std::string& caller);
// The fields of an object record that the readers of a border list use: its type (0 a cluster, any
// other value a gap) and its top border point, which must lie in an image `columns` wide.
ObjectRecord objectFrom(const rt::Value& v, Count columns, const std::string& caller);
// An object number: a whole number of at least 1.
std::int32_t objectNumber(double value, const std::string& caller);

}  // namespace kernels
