/*
 * Builds the estimation report as one text and the tentative image as a 0/1 image.
 * estimationReport chains these parts in order: the analysis header, the parameter text, a curve
 * line for clusters (analyse 10), the estimation block when a fit type is set, and the curves
 * table. It then gives every line end a CR before it. Report numbers go through numberToTextComma,
 * and the results text goes through decimalComma. Fitted values in e.f are counted from imin, so
 * imin and imax must be points of FX.
 */
#include "estimation_window/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runtime/errorTexts.h"
#include "runtime/fileReplace.h"
#include "runtime/format.h"
#include "runtime/modules.h"

namespace estimation_window {

namespace {

using rt::numberToTextComma;

std::string modelText(const app::Estim& e) {
  switch (e.type) {
    case 1: {
      static const char* models[] = {"y = a * x^d + c", "y = a * x^d", "y = x^d + c", "y = x^d"};
      // courbeObj picks a model counting from 1; any value outside 1 to 4 gives an empty model
      // text rather than a read past the table.
      return e.courbeObj >= 1 && e.courbeObj <= 4 ? models[e.courbeObj - 1] : "";
    }
    case 2:
      return "log(y) = d*log(x) + c";
    default:
      // Every type other than 1 and 2 gets a differential model: courbeObj 2 keeps the coefficient
      // a, and any other value drops it.
      return e.courbeObj == 2 ? "y = a*(x+2)^d - a*x^d" : "y = (x+2)^d - x^d";
  }
}

std::string clusterCurveLine(int curve) {
  switch (curve) {
    case 1:
      return "Curve : number of objects\n\n";
    case 2:
      return "Curve : number of clusters\n\n";
    case 3:
      return "Curve : number of lacunas\n\n";
    default:
      return "Curve : border length\n\n";
  }
}

// 1-based checked access: a range that does not fit the curve is a runtime error.
double at(const Column& v, int i) {
  // For example, a five-point FX with imax 6 raises the not-among error instead of reading past
  // the column.
  if (i < 1 || i > v.size())
    throw rt::RuntimeError(rt::notAmongText("point", i, static_cast<std::size_t>(v.size()), "the curve"));
  return v(i - 1);
}

std::string estimationBlock(const ReportInputs& in) {
  const app::Estim& e = in.estim;
  std::string out = "ESTIMATION\n\n";
  // type counts from 1, so type 1 reads the first name.
  out += "Type\t" + estimationTypeNames().at(static_cast<std::size_t>(e.type - 1)) + "\n";
  out += "Objective function : " + modelText(e) + "\n";
  // The limits are the x values of FX at imin and imax, not the indices themselves.
  out +=
      "Limit : " + numberToTextComma(at(in.FX, in.imin)) + "-" + numberToTextComma(at(in.FX, in.imax)) + "\n";
  // Only the non-linear type writes its normalize coefficient; the others end the header with a
  // blank line.
  out += e.type == 1 ? "Normalize coefficient : " + numberToTextComma(in.coefnorm) + "\n\n" : "\n";
  out += "Results\n";
  out += rt::decimalComma(strRes(e, in.analyse)) + "\n\n";
  if (!in.note.empty()) out += in.note + "\n\n";
  return out;
}

std::string curvesTable(const ReportInputs& in) {
  std::string out = "Curves\nX (in pixels)\tEmpirical\tEstimated\t\tScaling behaviour\n";
  const app::Estim& e = in.estim;
  // The slopes come from the raw FX and FY even when the table lists differenced points; rows past
  // their length write 0.
  const Column slopes = calcScalant(in.FX, in.FY).y;  // the last point has slope 0
  // Type 3 lists the points calcDiff makes of the curve instead of FX and FY.
  const Curve points = e.type == 3 ? calcDiff(in.FX, in.FY) : Curve{in.FX, in.FY};
  out.reserve(out.size() + static_cast<std::size_t>(points.x.size()) * 72);
  for (int i = 1; i <= points.x.size(); ++i) {
    // With imin 3, row 5 gives k 3 and reads the third fitted value, e.f(2).
    const int k = i - in.imin + 1;  // index into the fitted values
    // The Estimated cell stays empty for type 0, outside imin..imax, or when k falls outside e.f.
    const bool fitted = e.type != 0 && in.imin <= i && i <= in.imax && k >= 1 && k <= e.f.size();
    out += numberToTextComma(points.x(i - 1));
    out += '\t';
    out += numberToTextComma(points.y(i - 1));
    out += "\t\t";
    if (fitted) out += numberToTextComma(e.f(k - 1));
    out += "\t\t";
    out += numberToTextComma(i <= slopes.size() ? slopes(i - 1) : 0.0);
    out += '\n';
  }
  return out;
}

std::string withCrLf(const std::string& text) {
  std::string out;
  // The reserve allows one added CR for every eight characters.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

std::string analysisName(int analyse) {
  switch (analyse) {
    case 1:
      return "Radius mass";
    case 3:
    case 4:
      return "Gaussian convolution";
    case 6:
      return "Dilation";
    case 7:
      return "Correlation";
    case 9:
      return "Box Counting";
    case 10:
      return "Cluster";
    case 11:
      return "Network";
    default:
      return "";
  }
}

std::string estimationReport(const ReportInputs& in) {
  std::string out = "ANALYSE\n\n";
  out += "Data source : " + in.datafile + "\n";
  out += "Resolution : " + numberToTextComma(in.resolution) + " unit(s) for 1 pixel\n\n";
  out += "Type : " + analysisName(in.analyse) + "\n\n";
  out += "Parameters\n\n" + in.parameters;
  // The cluster curve line is written only for analyse 10; the curves table follows every report.
  if (in.analyse == 10) out += clusterCurveLine(in.clusterCurve);
  if (in.estim.type != 0) out += estimationBlock(in);
  out += curvesTable(in);
  // The CR LF conversion comes last so every part, the caller's parameter text and note included,
  // gets it.
  return withCrLf(out);
}

void writeReportFile(const std::string& path, const std::string& text) {
  rt::replaceTextFile(path, text);
}

rt::Image8 tentativeFileImage(const app::TentativeImage& image) {
  // The value each element stands for: its colour-map row less one.
  const rt::Matrix values = std::visit(
      [](const auto& m) -> rt::Matrix {
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, rt::Matrix>)
          return m - 1.0;
        else
          return m.template cast<double>();
      },
      image);
  rt::Image8 out(values.rows(), values.cols());
  for (Eigen::Index r = 0; r < values.rows(); ++r) {
    // The rows are reversed; in a 3-row image, row 0 goes to file row 2.
    const Eigen::Index fileRow = values.rows() - 1 - r;
    for (Eigen::Index c = 0; c < values.cols(); ++c) {
      const double v = values(r, c);
      // For example, 0.4 rounds to 0 and gives 0, 0.5 rounds to 1 and gives 1, and negatives clamp
      // to 0.
      const double byte = std::isfinite(v) ? std::clamp(std::round(v), 0.0, 255.0) : 0.0;
      out(fileRow, c) = byte != 0 ? 1 : 0;
    }
  }
  return out;
}

}  // namespace estimation_window
