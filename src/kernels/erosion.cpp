/*
 * Erodes a binary image by the 3x3 square on its bit-packed form, one step per pass. Each pass
 * writes every row of a second image from three rows of the current one, over row stripes run in
 * parallel, then swaps the two images. Each stripe reports whether any object pixel survived in
 * its rows, and a pass that leaves none ends the loop, since further steps could not change the
 * result.
 */
#include "kernels/erosion.h"

#include <algorithm>
#include <string>

#include "kernels/labelling.h"

namespace kernels {

namespace {

// Rows [r0, r1) of `next` = the erosion of `cur`; rows and columns outside the image are background.
// Returns whether any object pixel is left in those rows.
bool erodeRows(const BitImage& cur, BitImage& next, Count r0, Count r1) {
  const Count words = cur.wordsPerRow();
  const Count rows = cur.rows();
  bool any = false;
  for (Count r = r0; r < r1; ++r) {
    std::uint64_t* out = next.row(r);
    // The first and last rows have a neighbour outside the image, which counts as background, so
    // they are always cleared.
    if (r == 0 || r == rows - 1) {
      std::fill(out, out + words, 0);
      continue;
    }
    const std::uint64_t* up = cur.row(r - 1);
    const std::uint64_t* mid = cur.row(r);
    const std::uint64_t* down = cur.row(r + 1);
    std::uint64_t hPrev = 0;
    std::uint64_t h = up[0] & mid[0] & down[0];
    for (Count k = 0; k < words; ++k) {
      const std::uint64_t hNext = k + 1 < words ? up[k + 1] & mid[k + 1] & down[k + 1] : 0;
      // A bit stays set only if h holds it and both neighbouring columns; the carries bring in the
      // end bits of the previous and next words, with 0 past either end of the row.
      out[k] = h & ((h << 1) | (hPrev >> 63)) & ((h >> 1) | (hNext << 63));
      any = any || out[k] != 0;
      hPrev = h;
      h = hNext;
    }
  }
  return any;
}

}  // namespace

Image8 erode(const Image8& image, Count steps, const Control* control) {
  require(steps >= 1, "erode: steps = " + std::to_string(steps) + ": must be at least 1");
  BitImage cur = BitImage::pack(image);
  if (cur.rows() == 0 || cur.cols() == 0) return Image8::Zero(image.rows(), image.cols());
  BitImage next(cur.rows(), cur.cols());
  for (Count s = 0; s < steps; ++s) {
    if (control != nullptr && control->stopRequested()) break;
    std::vector<char> anyLeft(std::max(1, threadCount()), 0);
    const int stripes = stripesFor(8 * cur.rows() * cur.wordsPerRow());
    const int used =
        parallelStripes(0, cur.rows(), stripes, [&](int stripe, std::int64_t r0, std::int64_t r1) {
          anyLeft[stripe] = erodeRows(cur, next, r0, r1) ? 1 : 0;
        });
    std::swap(cur, next);
    // After the swap, cur already holds the emptied image, so breaking here returns it.
    if (std::none_of(anyLeft.begin(), anyLeft.begin() + used, [](char c) { return c != 0; })) break;
    if (control != nullptr) control->report(double(s + 1) / double(steps));
  }
  return cur.unpack();
}

}  // namespace kernels
