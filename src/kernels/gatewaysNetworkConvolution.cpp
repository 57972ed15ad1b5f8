#include "kernels/kernelTable.h"

namespace kernels {

void addNetworkConvolutionKernels(KernelTable& /*table*/) {}

}  // namespace kernels
