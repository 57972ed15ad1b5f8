// heldBytes.h — the bytes a run holds, measured as it allocates them, for the tests of what a kernel
// counts before it allocates.
//
// Every block taken through operator new is measured: this test program replaces it, forwarding to
// malloc so that the sanitizers keep their checks on the blocks, and tallies the size malloc gives each.
// The kernels' large buffers that come straight from the system (mapped, or zeroed by the C library,
// which operator new could give only by writing every page) are taken from the kernels' buffer ledger,
// which each buffer tells the bytes it maps or allocates. Blocks that a library takes with malloc itself
// (Eigen's arrays) are not seen.
#pragma once

#include <cstdint>

namespace held_bytes {

// Bytes held now, over all threads.
std::uint64_t now();
// The most held at once since the last reset.
std::uint64_t peak();
void resetPeak();

}  // namespace held_bytes
