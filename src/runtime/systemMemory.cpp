#include "runtime/systemMemory.h"

#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>  // malloc_trim
#endif

namespace rt {

void returnFreedMemory() {
#if defined(__GLIBC__)
  // Every arena, the threads' included: the kernels free their work buffers on their own threads.
  malloc_trim(0);
#endif
}

}  // namespace rt
