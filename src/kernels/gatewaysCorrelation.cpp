#include "kernels/kernelTable.h"

namespace kernels {

void addCorrelationKernels(KernelTable& /*table*/) {}

}  // namespace kernels
