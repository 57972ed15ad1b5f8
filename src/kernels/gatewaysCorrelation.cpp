// The by-name entries of the radial and correlation kernels: inputs and outputs in the gateways' order.
#include <cmath>
#include <new>

#include "kernels/correlation.h"
#include "kernels/correlationMulti.h"
#include "kernels/gatewayArgs.h"
#include "kernels/kernelTable.h"
#include "kernels/radial.h"
#include "runtime/errorTexts.h"

namespace kernels {

namespace {

WindowShape toShape(const rt::Value& v, const std::string& what) {
  const double code = toNumber(v, what);
  // Only exactly 0 or 1 passes; 0.5 or 2 is refused, showing the value.
  require(code == 0 || code == 1, what + " = " + numberText(code) + ": must be 1 (circle) or 0 (square)");
  return code == 1 ? WindowShape::circle : WindowShape::square;
}

CorrelationType toCorrelationType(const rt::Value& v) {
  const double code = toNumber(v, "type");
  require(code == 0 || code == 1 || code == 2,
          "type = " + numberText(code) + ": the counting type must be 0, 1 or 2");
  // The check above keeps the cast within 0, 1 and 2.
  return static_cast<CorrelationType>(static_cast<int>(code));
}

// A request beyond the memory at hand is the command's error, not the end of the program.
template <typename Entry>
KernelEntry memoryChecked(std::string name, Entry entry) {
  // The name and entry are captured by value, so the wrapper outlives its arguments. Only
  // bad_alloc is turned into a runtime error; other exceptions pass through unchanged.
  return [name, entry](const rt::List& args, int resultsAsked, const Control* control) {
    try {
      return entry(args, resultsAsked, control);
    } catch (const std::bad_alloc&) {
      throw rt::RuntimeError(rt::outOfMemoryText("the call to '" + name + "'"));
    }
  };
}

// "No result" is a value without any column.
rt::Value noColumn() {
  return rt::Matrix(0, 0);
}

rt::List radialEntry(const rt::List& args, int resultsAsked, const Control*) {
  const std::string name = "analyseRadialeOptim";
  const int given = outputsToGive(resultsAsked, 2, name);
  const rt::List& in = listInputs(args, 5, name);
  // The radial analysis gets no control and is told whether the second output is asked.
  const RadialMass mass =
      analyseRadialeOptim(toImage(in[0], "IMG"), toNumber(in[1], "x"), toNumber(in[2], "y"),
                          toShape(in[3], "circ"), toNumber(in[4], "nc"), given >= 2);
  rt::List out{columnValue(mass.radii)};
  if (given >= 2) out.push_back(columnValue(mass.mass));
  return out;
}

rt::List correlationEntry(const rt::List& args, int resultsAsked, const Control* control) {
  const std::string name = "correlationOptim";
  const int given = outputsToGive(resultsAsked, 2, name);
  const rt::List& in = listInputs(args, 8, name);
  // The empty braces pass a default-constructed value for that argument.
  const CorrelationCurve curve =
      correlationOptim(toImage(in[0], "im"), toNumber(in[1], "x0"), toNumber(in[2], "y0"),
                       toNumber(in[3], "w"), toNumber(in[4], "h"), toNumber(in[5], "r"),
                       toCorrelationType(in[6]), toShape(in[7], "circ"), {}, given >= 2, control);
  // A curve with no result gives a 0x0 value for each asked output rather than an empty column.
  rt::List out{curve.noResult() ? noColumn() : columnValue(curve.sizes)};
  if (given >= 2) out.push_back(curve.noResult() ? noColumn() : columnValue(curve.values));
  return out;
}

rt::List correlationMultiEntry(const rt::List& args, int resultsAsked, const Control* control) {
  const std::string name = "correlationMulti";
  outputsToGive(resultsAsked, 1, name);
  const rt::List& in = listInputs(args, 8, name);
  // The single result of correlationMulti is returned as it is, as the only output.
  return {correlationMulti(toImage(in[0], "IMG"), toNumber(in[1], "x1"), toNumber(in[2], "y1"),
                           toNumber(in[3], "w"), toNumber(in[4], "h"), toNumber(in[5], "max"),
                           toNumber(in[6], "qMin"), toNumber(in[7], "qMax"), control)};
}

}  // namespace

// All three entries are wrapped, so a failed allocation inside any of them becomes a message
// naming the kernel.
void addCorrelationKernels(KernelTable& table) {
  table.add("analyseRadialeOptim", memoryChecked("analyseRadialeOptim", radialEntry));
  table.add("correlationOptim", memoryChecked("correlationOptim", correlationEntry));
  table.add("correlationMulti", memoryChecked("correlationMulti", correlationMultiEntry));
}

}  // namespace kernels
