// imageAxes.h — the axes a handle designates, the one image object an image view shows, and new views
// of a large image made pixel by pixel.
#pragma once

#include <cstdint>

#include "kernels/common.h"    // preferHugePages
#include "kernels/parallel.h"  // parallelRows
#include "runtime/Value.h"
#include "runtime/sharedImage.h"

namespace rt {
class Axes;
}

namespace app {

// The axes a value designates; raises the runtime error for anything else.
rt::Axes* axesFrom(const rt::Value& handle);

// Shows an image in the axes: the pixels of the first image object are replaced, so the objects drawn
// over it stay above it; an image object is added when the axes hold none.
void showImage(rt::Axes* axes, const rt::SharedImage& image);

// A new image of the same size whose rows are written by rowFn(row, source row, new row), rows in
// parallel. The new pixels are written once, on huge pages where the system gives them: on a map of
// 16384² the page faults of a plain allocation cost more than the pass itself.
template <typename RowFn>
rt::Image8 mapRows(const rt::Image8& in, RowFn rowFn) {
  rt::Image8 out(in.rows(), in.cols());
  kernels::preferHugePages(out.data(), static_cast<std::size_t>(out.size()));
  const Eigen::Index cols = in.cols();
  kernels::parallelRows(0, in.rows(), [&](int, std::int64_t begin, std::int64_t end) {
    for (std::int64_t r = begin; r < end; ++r)
      rowFn(static_cast<Eigen::Index>(r), in.data() + r * cols, out.data() + r * cols);
  });
  return out;
}

// Copies n pixels, each equal to `from` turned into `to`.
inline void replaceValue(const std::uint8_t* source, std::uint8_t* target, Eigen::Index n, std::uint8_t from,
                         std::uint8_t to) {
  for (Eigen::Index i = 0; i < n; ++i)
    target[i] = source[i] == from ? to : source[i];
}

}  // namespace app
