#include "kernels/kernelTable.h"

namespace kernels {

void addCurveKernels(KernelTable& /*table*/) {}

}  // namespace kernels
