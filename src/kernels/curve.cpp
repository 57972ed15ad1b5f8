#include "kernels/curve.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

namespace kernels {

namespace {

struct Pixel {
  Eigen::Index row = -1;
  Eigen::Index col = -1;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

// The steps from one object pixel along the chain: its 4-neighbours and those diagonal neighbours
// that no common 4-neighbour already joins to it. More than two makes the pixel a branch.
class ChainSteps {
 public:
  explicit ChainSteps(const Image8& img) : img_(img) {}

  // Up to three steps are reported; `count` above 2 means a branch.
  int steps(Pixel p, std::array<Pixel, 3>& out) const {
    int count = 0;
    auto add = [&](Eigen::Index r, Eigen::Index c) {
      if (count < 3) out[count] = Pixel{r, c};
      ++count;
    };
    const bool up = on(p.row - 1, p.col), down = on(p.row + 1, p.col);
    const bool left = on(p.row, p.col - 1), right = on(p.row, p.col + 1);
    if (up) add(p.row - 1, p.col);
    if (down) add(p.row + 1, p.col);
    if (left) add(p.row, p.col - 1);
    if (right) add(p.row, p.col + 1);
    if (!up && !left && on(p.row - 1, p.col - 1)) add(p.row - 1, p.col - 1);
    if (!up && !right && on(p.row - 1, p.col + 1)) add(p.row - 1, p.col + 1);
    if (!down && !left && on(p.row + 1, p.col - 1)) add(p.row + 1, p.col - 1);
    if (!down && !right && on(p.row + 1, p.col + 1)) add(p.row + 1, p.col + 1);
    return count;
  }

 private:
  bool on(Eigen::Index r, Eigen::Index c) const {
    return r >= 0 && c >= 0 && r < img_.rows() && c < img_.cols() && img_(r, c) != 0;
  }
  const Image8& img_;
};

// Follows the chain from `from` through `next` until an end, a branch or `stop`, handing each pixel it
// passes to `visit`; false on a branch or when the walk would pass more than `limit` pixels (a guard: a
// walk without branches cannot).
template <typename Visit>
bool follow(const ChainSteps& chain, Pixel from, Pixel next, Pixel stop, Count limit, bool& reachedStop,
            Visit&& visit) {
  reachedStop = false;
  std::array<Pixel, 3> around{};
  Pixel previous = from;
  Pixel current = next;
  for (Count walked = 0;; ++walked) {
    if (current == stop) {
      reachedStop = true;
      return true;
    }
    if (walked >= limit) return false;
    visit(current);
    const int n = chain.steps(current, around);
    if (n > 2) return false;
    if (n == 1) return true;  // an end of the chain
    const Pixel onward = around[0] == previous ? around[1] : around[0];
    previous = current;
    current = onward;
  }
}

// The first object pixel in row order; none when the image has no object. Eight bytes are tested at a
// time: an image with few objects near its top is otherwise a long scan of background.
std::optional<Pixel> firstObjectPixel(const Image8& img) {
  const std::uint8_t* data = img.data();
  const Count size = img.size();
  Count i = 0;
  for (std::uint64_t word = 0; i + 8 <= size; i += 8) {
    std::memcpy(&word, data + i, 8);
    if (word != 0) break;
  }
  for (; i < size; ++i)
    if (data[i] != 0) return Pixel{i / img.cols(), i % img.cols()};
  return std::nullopt;
}

// The number of object pixels, or some number above `cap` as soon as the count passes it. Flags are
// summed in 64 byte-wide lanes, which the compiler turns into vector adds, over blocks short enough
// (255 steps) that no lane overflows.
Count objectPixelsUpTo(const Image8& img, Count cap) {
  constexpr Count lanes = 64, block = 255 * lanes;
  const std::uint8_t* data = img.data();
  const Count size = img.size();
  Count count = 0, i = 0;
  for (; i + block <= size && count <= cap; i += block) {
    std::uint8_t sums[lanes] = {};
    for (Count step = 0; step < block; step += lanes)
      for (Count k = 0; k < lanes; ++k)
        sums[k] += data[i + step + k] != 0;
    for (const std::uint8_t s : sums)
      count += s;
  }
  for (; i < size && count <= cap; ++i)
    count += data[i] != 0;
  return count;
}

}  // namespace

ChainShape chainShape(const Image8& img) {
  ChainShape shape;
  const std::optional<Pixel> first = firstObjectPixel(img);
  if (!first) return shape;
  const Pixel start = *first;

  const ChainSteps chain(img);
  std::array<Pixel, 3> around{};
  const int n = chain.steps(start, around);
  if (n == 0 || n > 2) return shape;

  // Steps are symmetric, so a walk over pixels of at most two steps ends at an end of the chain or back
  // at its start: most images meet a branch within a few pixels and are settled without a pass over
  // the whole image. Only a complete chain is checked for object pixels elsewhere.
  const Count limit = img.size();
  Count after = 0, before = 0;
  bool closed = false;
  if (!follow(chain, start, around[0], start, limit, closed, [&](Pixel) { ++after; })) return shape;
  // An open chain: the other side of the start pixel runs back to the other end.
  bool loop = false;
  if (!closed && n == 2 && !follow(chain, start, around[1], start, limit, loop, [&](Pixel) { ++before; }))
    return shape;
  // Object pixels off the chain: more than one piece.
  const Count pixels = before + 1 + after;
  if (objectPixelsUpTo(img, pixels) != pixels) return shape;

  shape.isChain = true;
  shape.closed = closed;
  shape.pixels = pixels;
  shape.startRow = start.row;
  shape.startCol = start.col;
  shape.before = before;
  return shape;
}

void writeChain(const Image8& img, const ChainShape& shape, Matrix& rows, Matrix& cols) {
  require(shape.isChain && shape.startRow >= 0 && shape.startRow < img.rows() && shape.startCol >= 0 &&
              shape.startCol < img.cols() && shape.before >= 0 && shape.before < shape.pixels,
          "writeChain: the shape must be a chain found in the image.");
  const Pixel start{shape.startRow, shape.startCol};
  const ChainSteps chain(img);
  std::array<Pixel, 3> around{};
  const int n = chain.steps(start, around);
  const char* const otherImage = "writeChain: the image is not the one whose chain was found.";
  require(img(start.row, start.col) != 0 && n >= 1 && n <= 2, otherImage);
  rows.resize(shape.pixels, 1);
  cols.resize(shape.pixels, 1);
  preferHugePages(rows.data(), static_cast<std::size_t>(rows.size()) * sizeof(double));
  preferHugePages(cols.data(), static_cast<std::size_t>(cols.size()) * sizeof(double));
  double* const r = rows.data();
  double* const c = cols.data();
  const auto put = [&](Count k, Pixel p) {
    r[k] = static_cast<double>(p.row + 1);
    c[k] = static_cast<double>(p.col + 1);
  };
  // The walks of the first test again, in the same order. Their limits keep every write within the
  // columns should the image differ from the one tested.
  const Count after = shape.pixels - 1 - shape.before;
  bool reached = false;
  put(shape.before, start);
  Count k = shape.before;
  bool same = follow(chain, start, around[0], start, after, reached, [&](Pixel p) { put(++k, p); });
  same = same && k == shape.pixels - 1 && reached == shape.closed;
  if (shape.before > 0) {
    Count b = shape.before;
    same = same && n == 2 &&
           follow(chain, start, around[1], start, shape.before, reached, [&](Pixel p) { put(--b, p); }) &&
           b == 0;
  }
  require(same, otherImage);
}

ImageCurve imageCurve(const Image8& img) {
  ImageCurve result;
  const ChainShape shape = chainShape(img);
  if (!shape.isChain) return result;
  writeChain(img, shape, result.rows, result.cols);
  result.isCurve = true;
  result.closed = shape.closed;
  return result;
}

void swapObjectBackground(Image8& img) {
  std::uint8_t* p = img.data();
  const Count n = img.size();
  for (Count i = 0; i < n; ++i)
    p[i] ^= static_cast<std::uint8_t>(p[i] <= 1);
}

}  // namespace kernels
