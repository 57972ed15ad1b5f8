// The box-counting family reached by name: boxCounting, multiFracBox, lacunarite, barycentreOptim,
// add and mul. Each adapter reads its inputs in the callers' order and returns the asked outputs.
#include <string>

#include "kernels/arith.h"
#include "kernels/barycentre.h"
#include "kernels/boxCounting.h"
#include "kernels/gatewayArgs.h"
#include "kernels/kernelTable.h"
#include "kernels/lacunarity.h"
#include "kernels/multiFracBox.h"

namespace kernels {

namespace {

// Reads one list of at least three inputs: the selected image, the box sizes and the iteration
// code. It returns the counts as a column and, when two outputs are asked, one record per grid.
rt::List boxCountingEntry(const rt::List& args, int asked, const Control* control) {
  const std::string name = "boxCounting";
  const int give = outputsToGive(asked, 2, name);
  const rt::List& in = listInputs(args, 3, name);
  // Initialising an Image8 from the ImageArg copies the image, so it stays valid after the
  // temporary ImageArg is gone.
  const Image8 selection = toImage(in[0], name + ": the selected image");
  const std::vector<Count> sizes = boxSizes(toNumbers(in[1], name + ": the box sizes"));
  const GridSearch search = GridSearch::fromCode(toNumber(in[2], name + ": the iteration code"));
  // Built once, the packed image serves both the counting and the coordinates of every grid.
  const BoxBitImage bits(selection);
  const BoxCountResult result = boxCounting(bits, sizes, search, control);
  rt::List out{columnValue(result.counts)};
  if (give >= 2) {
    rt::List records;
    for (const BoxGrid& grid : result.grids)
      records.emplace_back(rt::Record{{"taille", double(grid.size)}, {"coord", boxCoordinates(bits, grid)}});
    out.emplace_back(std::move(records));
  }
  return out;
}

rt::List multiFracBoxEntry(const rt::List& args, int asked, const Control* control) {
  const std::string name = "multiFracBox";
  const int give = outputsToGive(asked, 2, name);
  const rt::List& in = listInputs(args, 3, name);
  // The temporary ImageArg lives until the end of this full expression, so the image it converted
  // stays valid for the whole multiFracBox call.
  const MultiFracBoxResult result =
      multiFracBox(toImage(in[0], name + ": the selected image"), toNumbers(in[1], name + ": the box sizes"),
                   toNumber(in[2], name + ": the iteration code"), control);
  // Each entry of result.masses becomes one column, gathered into a list that is the first output.
  rt::List quad;
  for (const auto& masses : result.masses)
    quad.emplace_back(columnValue(masses));
  rt::List out{std::move(quad)};
  // The second output is the object pixel count, as a double.
  if (give >= 2) out.emplace_back(double(result.objectPixels));
  return out;
}

rt::List lacunariteEntry(const rt::List& args, int asked, const Control* control) {
  const std::string name = "lacunarite";
  // This only refuses more than one output; the single table is returned either way.
  outputsToGive(asked, 1, name);
  const rt::List& in = listInputs(args, 6, name);
  const Image8 image = toImage(in[0], name + ": the image");
  const double x = toNumber(in[1], name + ": x"), y = toNumber(in[2], name + ": y");
  const double side = toNumber(in[3], name + ": the window size");
  const double first = toNumber(in[4], name + ": the smallest box size");
  const double last = toNumber(in[5], name + ": the largest box size");
  const LacunarityResult result = lacunarity(image, x, y, side, first, last, true, control);
  rt::List table;
  for (const auto& column : result.values)
    table.emplace_back(columnValue(column));
  // One column per entry of result.values, returned together as a single list value.
  return {rt::Value(std::move(table))};
}

rt::List barycentreEntry(const rt::List& args, int asked, const Control*) {
  const std::string name = "barycentreOptim";
  const int give = outputsToGive(asked, 2, name);
  const rt::List& in = listInputs(args, 5, name);
  // The control is not passed on, so this kernel can be neither stopped nor followed.
  const Centre c = barycentre(toImage(in[0], name + ": the image"), toNumber(in[1], name + ": x"),
                              toNumber(in[2], name + ": y"), toNumber(in[3], name + ": the width"),
                              toNumber(in[4], name + ": the height"));
  rt::List out{c.x};
  if (give >= 2) out.emplace_back(c.y);
  return out;
}

// Empty values are accepted and converted like numeric ones.
Matrix operand(const rt::Value& v, const std::string& what) {
  require(v.isNumeric() || v.kind() == rt::Value::Kind::Empty, what + " must be numeric");
  return v.toMatrix();
}

// Wraps a function of two matrices into an entry that takes two separate arguments rather than one
// list. The name is captured by value for the messages.
KernelEntry codesEntry(const std::string& name, Image8 (*op)(const Matrix&, const Matrix&)) {
  return [name, op](const rt::List& args, int asked, const Control*) {
    outputsToGive(asked, 1, name);
    const rt::List& in = plainInputs(args, 2, name);
    return rt::List{
        op(operand(in[0], name + ": the first operand"), operand(in[1], name + ": the second operand"))};
  };
}

}  // namespace

void addBoxKernels(KernelTable& table) {
  table.add("boxCounting", boxCountingEntry);
  table.add("multiFracBox", multiFracBoxEntry);
  table.add("lacunarite", lacunariteEntry);
  table.add("barycentreOptim", barycentreEntry);
  table.add("add", codesEntry("add", addCodes));
  table.add("mul", codesEntry("mul", mulCodes));
}

}  // namespace kernels
