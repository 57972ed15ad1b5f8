// gatewaysMorphology.cpp — the by-name entries of the dilation, erosion, transcription and border kernels.
#include <cmath>
#include <string>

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
  const double x = toNumber(v, kernel + ": steps");
  require(x == std::floor(x), kernel + ": steps = " + std::to_string(x) + ": must be a whole number");
  require(x >= double(minimum),
          kernel + ": steps = " + std::to_string(x) + ": must be at least " + std::to_string(minimum));
  require(x <= double(maxDilatedPixels), kernel + ": steps = " + std::to_string(x) + ": too many");
  return static_cast<Count>(x);
}

rt::Value number(Count n) {
  return rt::Value(static_cast<double>(n));
}

rt::Record infoRecord(const DilatInfo& info) {
  return rt::Record{{"nbPt", number(info.nbPt)},
                    {"nbPtLim", number(info.nbPtLim)},
                    {"nbObj", number(info.nbObj)},
                    {"nbMasse", number(info.nbMasse)},
                    {"nbIlot", number(info.nbIlot)}};
}

rt::Value borderPointsValue(const BorderPoints& ptLim) {
  rt::List rows;
  rows.reserve(ptLim.size());
  for (const auto& line : ptLim) {
    rt::List points;
    points.reserve(line.size());
    for (const BorderPoint& p : line)
      points.emplace_back(rt::Record{
          {"x", number(p.x)}, {"y", number(p.y)}, {"numObj", number(p.numObj)}, {"dil", number(p.dil)}});
    rows.emplace_back(std::move(points));
  }
  return rows;
}

rt::Value objectsValue(const std::vector<ObjectRecord>& obj) {
  rt::List out;
  out.reserve(obj.size());
  for (const ObjectRecord& o : obj)
    out.emplace_back(
        rt::Record{{"type", number(o.type)},
                   {"objPere", number(o.objPere)},
                   {"nbPoint", number(o.nbPoint)},
                   {"nbPointP", number(o.nbPointP)},
                   {"nbPtLim", number(o.nbPtLim)},
                   {"ptLimHD", rt::Record{{"x", number(o.ptLimHD.x)}, {"y", number(o.ptLimHD.y)}}}});
  return out;
}

// A whole number field of a border point, within [low, high].
std::int32_t pointField(const rt::Record& r, const char* name, double low, double high) {
  const double v = r.at(name).toDouble();
  require(v == std::floor(v) && v >= low && v <= high,
          std::string("getBordureCourbeOptim: border point field ") + name + " = " + std::to_string(v) +
              ": must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
  return static_cast<std::int32_t>(v);
}

// The border point list as the transcription gave it, checked against the image it was made from: every
// point must lie in it, on the row of the list that holds it.
BorderPoints borderPointsFrom(const rt::Value& v, const Image8& image) {
  require(v.isList() || v.isEmpty(), "getBordureCourbeOptim: the border point list must be a list");
  BorderPoints ptLim;
  if (!v.isList()) return ptLim;
  for (const rt::Value& row : v.list()) {
    auto& line = ptLim.emplace_back();
    if (row.isEmpty()) continue;
    require(row.isList(),
            "getBordureCourbeOptim: each row of the border point list must be a list of records");
    const double y = double(ptLim.size());
    for (const rt::Value& p : row.list()) {
      require(p.isRecord(), "getBordureCourbeOptim: a border point must be a record");
      const rt::Record& r = p.record();
      line.push_back({pointField(r, "x", 1, double(image.cols())), pointField(r, "y", y, y),
                      pointField(r, "numObj", 1, 2147483647.0),
                      static_cast<std::uint8_t>(pointField(r, "dil", 0, 255))});
    }
  }
  return ptLim;
}

// The mass distribution as the clusters report reads it: row a holds the number of clusters of area a.
rt::Value massColumn(const std::vector<MassClass>& mass) {
  const Count rows = mass.empty() ? 0 : mass.back().area;
  rt::Matrix m = rt::Matrix::Zero(rows, 1);
  for (const MassClass& c : mass)
    m(c.area - 1, 0) = double(c.clusters);
  return m;
}

rt::List dilatationOptim(const rt::List& args, int resultsAsked, const Control* control) {
  const rt::List& in = listInputs(args, 2, "dilatationOptim");
  const Image8 image = toImage(in[0], "dilatationOptim: image");
  const Count steps = wholeSteps(in[1], 0, "dilatationOptim");
  DilationResult r = dilate(image, steps, resultsAsked >= 3, control);
  rt::List out{columnValue(r.area), rt::Value(std::move(r.image))};
  if (resultsAsked >= 3) out.push_back(columnValue(r.border));
  return out;
}

rt::List erodeEntry(const rt::List& args, int, const Control* control) {
  const rt::List& in = listInputs(args, 2, "erode");
  const Image8 image = toImage(in[0], "erode: image");
  return {rt::Value(erode(image, wholeSteps(in[1], 1, "erode"), control))};
}

rt::List transcriptionOptim(const rt::List& args, int, const Control*) {
  const rt::List& in = listInputs(args, 1, "transcriptionOptim");
  const Transcription t = transcribe(toImage(in[0], "transcriptionOptim: image"));
  return {borderPointsValue(t.ptLim), objectsValue(t.obj), rt::List{rt::Value(infoRecord(t.info))}};
}

rt::List transcriptionOptimN(const rt::List& args, int resultsAsked, const Control*) {
  const rt::List& in = listInputs(args, 1, "transcriptionOptimN");
  StepCounts c = countObjects(toImage(in[0], "transcriptionOptimN: image"), resultsAsked >= 3);
  rt::List out{rt::Value(std::move(c.borderImage)), rt::Value(infoRecord(c.info))};
  if (resultsAsked >= 3) out.push_back(massColumn(c.mass));
  return out;
}

rt::List getBordureCourbeOptim(const rt::List& args, int, const Control*) {
  const rt::List& in = listInputs(args, 3, "getBordureCourbeOptim");
  const Image8 image = toImage(in[1], "getBordureCourbeOptim: image");
  const BorderPoints ptLim = borderPointsFrom(in[0], image);
  const double selected = toNumber(in[2], "getBordureCourbeOptim: object");
  require(selected == std::floor(selected) && selected >= 1,
          "getBordureCourbeOptim: object = " + std::to_string(selected) +
              ": must be a whole number of at least 1");
  const BorderCurve curve = borderCurve(ptLim, static_cast<std::int32_t>(selected));
  return {columnValue(curve.x), columnValue(curve.y), number(curve.unused)};
}

}  // namespace

void addMorphologyKernels(KernelTable& table) {
  table.add("dilatationOptim", dilatationOptim);
  table.add("erode", erodeEntry);
  table.add("transcriptionOptim", transcriptionOptim);
  table.add("transcriptionOptimN", transcriptionOptimN);
  table.add("getBordureCourbeOptim", getBordureCourbeOptim);
}

}  // namespace kernels
