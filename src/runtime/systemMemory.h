// systemMemory.h — the memory a closed analysis or a replaced document freed, given back to the system.
#pragma once

namespace rt {

// Gives the system back the pages of the C library's heaps that hold no live block. Blocks freed below
// the library's mapping threshold (which rises with every large block freed) stay in its heaps
// otherwise, still counted as the program's memory, until a later allocation happens to reuse them.
void returnFreedMemory();

}  // namespace rt
