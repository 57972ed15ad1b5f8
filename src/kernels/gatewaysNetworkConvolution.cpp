// Adapters of the network-distance and Gaussian-convolution kernels to the by-name table.
#include "kernels/convolution.h"
#include "kernels/gatewayArgs.h"
#include "kernels/kernelTable.h"
#include "kernels/network.h"

namespace kernels {

namespace {

// The first `asked` of the results a kernel can give; asking for more is refused.
rt::List firstResults(rt::List results, int asked, const std::string& kernel) {
  require(asked <= int(results.size()), kernel + ": " + std::to_string(asked) + " outputs asked, at most " +
                                            std::to_string(results.size()) + " given");
  results.resize(std::size_t(std::max(asked, 0)));
  return results;
}

// A column of steps (t × K, column-major) as the row-major matrix value the callers index.
rt::Value stepsValue(const Eigen::MatrixXd& columns) {
  return rt::Value(Matrix(columns.array()));
}

// In: the selected part, start column, start row (1-based within the part).
// Out: sizes, counts, distance image.
rt::List analyseReseauEntry(const rt::List& args, int asked, const Control* control) {
  const rt::List& in = listInputs(args, 3, "analyseReseau");
  const Image8 image = toImage(in[0], "analyseReseau: the selected part");
  const double startCol = toNumber(in[1], "analyseReseau: the start column");
  const double startRow = toNumber(in[2], "analyseReseau: the start row");
  NetworkResult r = analyseReseau(image, startCol, startRow, control);
  return firstResults({columnValue(r.sizes), columnValue(r.counts), rt::Value(std::move(r.distances))}, asked,
                      "analyseReseau");
}

// Series: in y, steps, variance, extension; out CONV, fx, fy, fetend.
rt::List convolveSeriesEntry(const rt::List& in, int asked, const Control* control) {
  const std::vector<double> y = toNumbers(in[0], "convolutionOptim: the series");
  const double steps = toNumber(in[1], "convolutionOptim: the number of steps");
  const double variance = toNumber(in[2], "convolutionOptim: the variance");
  const Extension extension = extensionFromCode(toNumber(in[3], "convolutionOptim: the extension code"));
  const SeriesConvolution r = convolveSeries(y, steps, variance, extension, control);
  return firstResults({stepsValue(r.conv), columnValue(r.fx), columnValue(r.fy), columnValue(r.extended)},
                      asked, "convolutionOptim");
}

// Curve: in x, y, extension, steps, variance; out CONVC, CONVL, fx, fy, fetendx, fetendy, and ptInflex
// (computed only when asked).
rt::List convolveCurveEntry(const rt::List& in, int asked, const Control* control) {
  const std::vector<double> x = toNumbers(in[0], "convolutionOptim: the curve's x");
  const std::vector<double> y = toNumbers(in[1], "convolutionOptim: the curve's y");
  const Extension extension = extensionFromCode(toNumber(in[2], "convolutionOptim: the extension code"));
  const double steps = toNumber(in[3], "convolutionOptim: the number of steps");
  const double variance = toNumber(in[4], "convolutionOptim: the variance");
  const bool wantInflections = asked >= 7;
  CurveConvolution r = convolveCurve(x, y, extension, steps, variance, wantInflections, control);
  rt::List results{stepsValue(r.convc), stepsValue(r.convl),      columnValue(r.fx),
                   columnValue(r.fy),   columnValue(r.extendedX), columnValue(r.extendedY)};
  if (wantInflections) results.emplace_back(std::move(r.ptInflex));
  return firstResults(std::move(results), asked, "convolutionOptim");
}

rt::List convolutionOptimEntry(const rt::List& args, int asked, const Control* control) {
  const rt::List& in = listInputs(args, 4, "convolutionOptim");
  require(in.size() == 4 || in.size() == 5,
          "convolutionOptim: " + std::to_string(in.size()) +
              " inputs given: 4 for a series (values, steps, variance, extension) or 5 for a curve "
              "(x, y, extension, steps, variance)");
  return in.size() == 4 ? convolveSeriesEntry(in, asked, control) : convolveCurveEntry(in, asked, control);
}

}  // namespace

void addNetworkConvolutionKernels(KernelTable& table) {
  table.add("analyseReseau", analyseReseauEntry);
  table.add("convolutionOptim", convolutionOptimEntry);
}

}  // namespace kernels
