// selectObj.h — one object of the transcribed dilated image: the object selection from the dilation menu
// (one click settles the object around it), the inspection that marks the object and its nested objects
// and tells their counts, and the object's information file.
#pragma once

#include <QColor>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernels/transcription.h"
#include "main/AppState.h"
#include "runtime/modules.h"

namespace rt {
class Axes;
}

namespace analysis {

// What a click on a row of border points settles.
struct ObjectPick {
  std::int32_t object = 0;  // the object around the clicked pixel, 0 for none
  // The click lay between two border points of its row (rather than on one, or beside them all): the
  // command then offers the border save, and takes it back when no object is settled.
  bool between = false;
  friend bool operator==(const ObjectPick&, const ObjectPick&) = default;
};

// The object around column `x` of a row whose border records are `row` (by decreasing x, one pixel's
// records by increasing object number): the nearest records at or left of x and right of it, their
// objects, the nesting of those and the run flags (128 on the left record, 8 on the right one) decide.
ObjectPick settleObject(const std::vector<kernels::BorderPoint>& row, double x,
                        const std::vector<kernels::ObjectRecord>& objects);

// The objects nested in object `num` at any depth, by increasing number, found in one pass over the
// objects; and how many of them are clusters and gaps.
struct NestedObjects {
  std::vector<std::int32_t> objects;
  kernels::Count clusters = 0;
  kernels::Count gaps = 0;
};
NestedObjects nestedObjects(const std::vector<kernels::ObjectRecord>& objects, std::int32_t num);

// The statistics of an object and the counts of its nested objects, six lines without a final line end:
// the information box's text and the whole of the information file.
std::string objectInfoText(const kernels::ObjectRecord& object, kernels::Count clusters, kernels::Count gaps);

// Coordinates written once each after their room is made: the room is not filled with zeros first.
using Coordinates = std::vector<double, kernels::UninitialisedAllocator<double>>;

// Border points as dots: the 1-based column and row of each.
struct Dots {
  Coordinates x;
  Coordinates y;
};
// The rows an object's dots are read from, [first, last) counted from 0: from its top border row down
// to the first row without a point of it, that row included. The last row of the list is read like the
// others.
struct RowRange {
  std::size_t first = 0;
  std::size_t last = 0;
};
RowRange objectRows(const kernels::BorderPoints& rows, const kernels::ObjectRecord& object, std::int32_t num);

// The dots of object `num` on its rows, in the lists' order.
Dots objectDots(const app::ObjectAttr& transcription, std::int32_t num);

// Adds one line object of one-pixel dots (no connecting line) to the axes.
void addDots(rt::Axes* axes, Dots dots, QColor colour);
// Adds one object to the axes that draws the border points of the objects `nested` (nested in object
// `num`) as one-pixel dots, read from the transcription's lists on num's rows.
void addNestedDots(rt::Axes* axes, const app::ObjectAttr& transcription, std::int32_t num,
                   const std::vector<std::int32_t>& nested, QColor colour);

// The transcription held by ATTR; the runtime's error when there is none.
const app::ObjectAttr& transcribedObjects();
// ATTR's selected object (0 for none).
void setSelectedObject(std::int32_t num);

// The module selectObj: object `num` becomes the selected object; the image view shows IMGDILAT anew with
// the object's border points in green and those of its nested objects in blue, then the box of its
// statistics, from which they can be saved as a text file.
void selectObj(double num);

// figMain_mnuSelectObj_Callback: shows the dilated image when another image is shown (the click is read in
// its pixels), waits for a click and inspects the object around it; "No object selected." when none is.
void selectObjectCommand(const rt::CallbackArgs& args);

// Adds the module selectObj, with its local function affObjPtLim(num, colour), to the program's table.
void registerSelectObj();

}  // namespace analysis
