/*
 * Registers one module for each name in the kernel table, and each module's entry passes its
 * arguments and the number of results asked to callKernel under the name it captured.
 */
#include "analysis/gateways.h"

#include "kernels/kernelTable.h"
#include "runtime/modules.h"

namespace analysis {

void registerGateway(const std::string& kernel) {
  rt::Module& module = rt::modules().add(kernel);
  module.setEntry([kernel](const rt::Args& args, int resultsAsked) {
    return kernels::callKernel(kernel, args, resultsAsked);
  });
}

void registerGateways() {
  for (const std::string& kernel : kernels::kernelTable().names())
    registerGateway(kernel);
}

}  // namespace analysis
