// gatewaysMorphology.cpp — the by-name entries of the dilation, erosion, transcription and border kernels.
#include <cmath>
#include <string>

#include "kernels/borderValues.h"
#include "kernels/borders.h"
#include "kernels/dilation.h"
#include "kernels/erosion.h"
#include "kernels/gatewayArgs.h"
#include "kernels/kernelTable.h"
#include "kernels/transcription.h"

namespace kernels {

namespace {

// A step count: a whole number, at least `minimum`.
Count wholeSteps(const rt::Value& v, Count minimum, const std::string& kernel) {
  // Checked in order: whole number, then at least `minimum`, then at most maxDilatedPixels. For
  // example, 2.5 fails the first check, and 0 fails the second for erode, whose minimum is 1.
  const double x = toNumber(v, kernel + ": steps");
  require(x == std::floor(x), kernel + ": steps = " + numberText(x) + ": must be a whole number");
  require(x >= double(minimum),
          kernel + ": steps = " + numberText(x) + ": must be at least " + std::to_string(minimum));
  // This bound comes before the cast, so static_cast never receives a value above
  // maxDilatedPixels.
  require(x <= double(maxDilatedPixels), kernel + ": steps = " + numberText(x) + ": too many");
  return static_cast<Count>(x);
}

// Each count goes through countValue under the field's own name; the gateways read these names.
rt::Record infoRecord(const DilatInfo& info) {
  return rt::Record{{"nbPt", countValue(info.nbPt)},
                    {"nbPtLim", countValue(info.nbPtLim)},
                    {"nbObj", countValue(info.nbObj)},
                    {"nbMasse", countValue(info.nbMasse)},
                    {"nbIlot", countValue(info.nbIlot)}};
}

// The mass distribution as the clusters report reads it: row a holds the number of clusters of area a.
rt::Value massColumn(const std::vector<MassClass>& mass) {
  // The row count is the last class's area, so the classes must end with the largest area. Areas
  // with no class stay 0. For example, classes (area 1, 5 clusters) and (area 3, 2 clusters) give
  // the column 5, 0, 2; an empty list gives a 0×1 matrix.
  const Count rows = mass.empty() ? 0 : mass.back().area;
  rt::Matrix m = rt::Matrix::Zero(rows, 1);
  for (const MassClass& c : mass)
    m(c.area - 1, 0) = double(c.clusters);
  return m;
}

// Steps may be 0. The border is computed only when three results are asked, and only then is it
// appended after the area column and the image.
rt::List dilatationOptim(const rt::List& args, int resultsAsked, const Control* control) {
  const rt::List& in = listInputs(args, 2, "dilatationOptim");
  const Image8 image = toImage(in[0], "dilatationOptim: image");
  const Count steps = wholeSteps(in[1], 0, "dilatationOptim");
  DilationResult r = dilate(image, steps, resultsAsked >= 3, control);
  rt::List out{columnValue(r.area), rt::Value(std::move(r.image))};
  if (resultsAsked >= 3) out.push_back(columnValue(r.border));
  return out;
}

// At least one step is required, and exactly one result, the eroded image, is returned whatever
// the number asked.
rt::List erodeEntry(const rt::List& args, int, const Control* control) {
  const rt::List& in = listInputs(args, 2, "erode");
  const Image8 image = toImage(in[0], "erode: image");
  return {rt::Value(erode(image, wholeSteps(in[1], 1, "erode"), control))};
}

// Three results: the border points, the objects, and a one-element list holding the info record.
rt::List transcriptionOptim(const rt::List& args, int, const Control*) {
  const rt::List& in = listInputs(args, 1, "transcriptionOptim");
  const Transcription t = transcribe(toImage(in[0], "transcriptionOptim: image"));
  return {borderPointsValue(t.ptLim), objectsValue(t.obj), rt::List{rt::Value(infoRecord(t.info))}};
}

// The mass distribution is computed and returned only when a third result is asked.
rt::List transcriptionOptimN(const rt::List& args, int resultsAsked, const Control*) {
  const rt::List& in = listInputs(args, 1, "transcriptionOptimN");
  StepCounts c = countObjects(toImage(in[0], "transcriptionOptimN: image"), resultsAsked >= 3);
  rt::List out{rt::Value(std::move(c.borderImage)), rt::Value(infoRecord(c.info))};
  if (resultsAsked >= 3) out.push_back(massColumn(c.mass));
  return out;
}

// The image comes second but is read first, because its column count is needed to decode the
// border points in the first input. The third input selects the object.
rt::List getBordureCourbeOptim(const rt::List& args, int, const Control*) {
  const rt::List& in = listInputs(args, 3, "getBordureCourbeOptim");
  const Image8 image = toImage(in[1], "getBordureCourbeOptim: image");
  const BorderPoints ptLim = borderPointsFrom(in[0], image.cols(), "getBordureCourbeOptim");
  const std::int32_t selected =
      objectNumber(toNumber(in[2], "getBordureCourbeOptim: object"), "getBordureCourbeOptim");
  const BorderCurve curve = borderCurve(ptLim, selected);
  return {columnValue(curve.x), columnValue(curve.y), countValue(curve.unused)};
}

}  // namespace

// Each name here is the one a gateway calls by.
void addMorphologyKernels(KernelTable& table) {
  table.add("dilatationOptim", dilatationOptim);
  table.add("erode", erodeEntry);
  table.add("transcriptionOptim", transcriptionOptim);
  table.add("transcriptionOptimN", transcriptionOptimN);
  table.add("getBordureCourbeOptim", getBordureCourbeOptim);
}

}  // namespace kernels
