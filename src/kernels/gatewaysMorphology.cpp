#include "kernels/kernelTable.h"

namespace kernels {

void addMorphologyKernels(KernelTable& /*table*/) {}

}  // namespace kernels
