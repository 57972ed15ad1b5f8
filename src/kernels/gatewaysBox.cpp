#include "kernels/kernelTable.h"

namespace kernels {

void addBoxKernels(KernelTable& /*table*/) {}

}  // namespace kernels
