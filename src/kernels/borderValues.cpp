/*
 * Converts border points and object records between the kernel structs and the runtime's nested
 * lists and records. On the way in, it checks that each field read is a whole number within its
 * range.
 */
#include "kernels/borderValues.h"

#include <cmath>

#include "kernels/gatewayArgs.h"

namespace kernels {

namespace {

// A whole number field of a record, within [low, high].
std::int32_t wholeField(const rt::Record& r, const char* name, double low, double high,
                        const std::string& what) {
  const double v = r.at(name).toDouble();
  // NaN fails the whole-number test and the infinities fail the range test, so the cast only sees
  // values in [low, high].
  require(v == std::floor(v) && v >= low && v <= high,
          what + " field " + name + " = " + numberText(v) + ": must be a whole number from " +
              numberText(low) + " to " + numberText(high));
  return static_cast<std::int32_t>(v);
}

// The largest 32-bit signed integer, so every index accepted fits the int32_t cast.
constexpr double maxIndex = 2147483647.0;

}  // namespace

rt::Value borderPointsValue(const BorderPoints& ptLim) {
  rt::List rows;
  // One inner list per row of ptLim, in order, with each point a record of its four fields.
  rows.reserve(ptLim.size());
  for (const auto& line : ptLim) {
    rt::List points;
    points.reserve(line.size());
    for (const BorderPoint& p : line)
      points.emplace_back(rt::Record{{"x", countValue(p.x)},
                                     {"y", countValue(p.y)},
                                     {"numObj", countValue(p.numObj)},
                                     {"dil", countValue(p.dil)}});
    rows.emplace_back(std::move(points));
  }
  return rows;
}

rt::Value objectsValue(const std::vector<ObjectRecord>& obj) {
  rt::List out;
  out.reserve(obj.size());
  for (const ObjectRecord& o : obj)
    out.emplace_back(
        rt::Record{{"type", countValue(o.type)},
                   {"objPere", countValue(o.objPere)},
                   {"nbPoint", countValue(o.nbPoint)},
                   {"nbPointP", countValue(o.nbPointP)},
                   {"nbPtLim", countValue(o.nbPtLim)},
                   {"ptLimHD", rt::Record{{"x", countValue(o.ptLimHD.x)}, {"y", countValue(o.ptLimHD.y)}}}});
  return out;
}

BorderPoints borderPointsFrom(const rt::Value& v, Count columns, const std::string& caller) {
  require(v.isList() || v.isEmpty(), caller + ": the border point list must be a list");
  BorderPoints ptLim;
  // An empty value gives no rows at all.
  if (!v.isList()) return ptLim;
  const std::string what = caller + ": border point";
  for (const rt::Value& row : v.list()) {
    auto& line = ptLim.emplace_back();
    // An empty row still adds its empty line, so the rows after it keep their positions.
    if (row.isEmpty()) continue;
    require(row.isList(), caller + ": each row of the border point list must be a list of records");
    // The 1-based number of the row just added; for example, every point of the third row must
    // have y = 3.
    const double y = double(ptLim.size());
    for (const rt::Value& p : row.list()) {
      require(p.isRecord(), caller + ": a border point must be a record");
      const rt::Record& r = p.record();
      line.push_back({wholeField(r, "x", 1, double(columns), what), wholeField(r, "y", y, y, what),
                      wholeField(r, "numObj", 1, maxIndex, what),
                      static_cast<std::uint8_t>(wholeField(r, "dil", 0, 255, what))});
    }
  }
  return ptLim;
}

ObjectRecord objectFrom(const rt::Value& v, Count columns, const std::string& caller) {
  require(v.isRecord(), caller + ": the object must be a record");
  const rt::Record& r = v.record();
  const std::string what = caller + ": object";
  const rt::Value& top = r.at("ptLimHD");
  require(top.isRecord(), what + " field ptLimHD: must be a record");
  ObjectRecord o;
  // Only type and the top point are read. Any nonzero type becomes 1, and the other fields are
  // left as constructed.
  o.type = r.at("type").toDouble() != 0 ? 1 : 0;
  o.ptLimHD = {wholeField(top.record(), "x", 1, double(columns), what + " top point"),
               wholeField(top.record(), "y", 1, maxIndex, what + " top point")};
  return o;
}

std::int32_t objectNumber(double value, const std::string& caller) {
  const std::string text = caller + ": object = " + numberText(value);
  // Both tests are needed before the cast: a fractional, zero, negative or NaN value fails the
  // first, and a value past maxIndex fails the second.
  require(value == std::floor(value) && value >= 1, text + ": must be a whole number of at least 1");
  require(value <= maxIndex, text + ": too large");
  return static_cast<std::int32_t>(value);
}

}  // namespace kernels
