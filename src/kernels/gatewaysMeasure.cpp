#include "kernels/kernelTable.h"

namespace kernels {

void addMeasureKernels(KernelTable& /*table*/) {}

}  // namespace kernels
