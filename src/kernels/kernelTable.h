// kernelTable.h — the analysis kernels reached by name, as the gateways call them.
//
// Each entry adapts one typed kernel: it receives the arguments as the gateway passes them (for most
// kernels one list holding the inputs in order; for getImgCourbeOptim, invOptim, add and mul the
// inputs as separate arguments) and the number of results asked, and returns that many results in
// order, computing only what was asked.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "kernels/parallel.h"
#include "runtime/Value.h"

namespace kernels {

using KernelEntry = std::function<rt::List(const rt::List& args, int resultsAsked, const Control* control)>;

class KernelTable {
 public:
  void add(std::string name, KernelEntry entry);
  // nullptr when no kernel has that name.
  const KernelEntry* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, KernelEntry, std::less<>> entries_;
};

// The table of every kernel, built once.
const KernelTable& kernelTable();

// Calls a kernel by name; throws rt::RuntimeError when no kernel has that name.
rt::List callKernel(std::string_view name, const rt::List& args, int resultsAsked,
                    const Control* control = nullptr);

// Each kernel family adds its entries (defined beside the family's adapters).
void addBoxKernels(KernelTable& table);          // boxCounting, multiFracBox, lacunarite, barycentreOptim, add, mul
void addCorrelationKernels(KernelTable& table);  // analyseRadialeOptim, correlationOptim, correlationMulti
void addMorphologyKernels(KernelTable& table);   // dilatationOptim, erode, transcriptionOptim(N), getBordureCourbeOptim
void addNetworkConvolutionKernels(KernelTable& table);  // analyseReseau, convolutionOptim
void addCurveKernels(KernelTable& table);        // getImgCourbeOptim, invOptim

}  // namespace kernels
