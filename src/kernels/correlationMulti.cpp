// Squares of side 2k+1 around each object pixel of R, reaching into the image; M = (1/N)·Σ (n/N)^q.
#include "kernels/correlationMulti.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernels/correlation.h"
#include "kernels/correlationBuffer.h"

namespace kernels {

namespace {

// Masses are counted in a dense array while it is small and not much larger than the number of
// centres; otherwise they are collected and sorted.
constexpr std::int64_t denseHistogramLimit = std::int64_t(1) << 22;
bool denseHistogram(std::int64_t side, Count centres) {
  return side * side + 1 <= std::min(denseHistogramLimit, 4 * centres + 256);
}
constexpr std::int64_t maxQCount = 10001;

// Centres in raster order: the columns of each row, in the padded frame of the summed-area table,
// whose row is the centre's row + frameOffset.
struct Centres {
  std::vector<std::int32_t> cols;
  std::vector<std::int64_t> rowStart{0};  // rows + 1 offsets into cols
  std::int64_t frameOffset = 0;
  std::int64_t rows() const { return std::int64_t(rowStart.size()) - 1; }
  std::int64_t widest() const {
    std::int64_t w = 0;
    for (std::int64_t i = 0; i < rows(); ++i)
      w = std::max(w, rowStart[i + 1] - rowStart[i]);
    return w;
  }
  Count count() const { return Count(cols.size()); }
};

// Masses per distinct value, ascending: (mass, number of centres).
using MassHistogram = std::vector<std::pair<std::uint64_t, Count>>;

template <typename Sum>
class MassCounter {
 public:
  // The summed-area table of `img` over the frame [top, top + rows) x [left, left + cols), zero
  // outside the image. A stop request leaves it unfinished (the caller then gives no result).
  MassCounter(const Image8& img, std::int64_t top, std::int64_t left, std::int64_t rows, std::int64_t cols,
              const Control* control)
      : stride_(cols + 1), table_(std::size_t(rows + 1) * (cols + 1)) {
    auto stopped = [control] { return control != nullptr && control->stopRequested(); };
    std::fill(table_.data(), table_.data() + stride_, Sum(0));
    // The image's columns within the frame; the rest of each row is background.
    const std::int64_t from = std::clamp<std::int64_t>(-left, 0, cols);
    const std::int64_t to = std::clamp<std::int64_t>(img.cols() - left, from, cols);
    // Each stripe of rows sums from zero; the stripes' totals are then carried down in order.
    std::vector<std::int64_t> stripeEnd(threadCount(), -1);
    parallelRows(0, rows, [&](int stripe, std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end && !stopped(); ++i) {
        const std::int64_t y = top + i;
        const Sum* previous = table_.data() + i * stride_;
        Sum* current = table_.data() + (i + 1) * stride_;
        current[0] = 0;
        Sum rowSum = 0;
        const std::uint8_t* line = y >= 0 && y < img.rows() ? img.data() + y * img.cols() : nullptr;
        for (std::int64_t j = 0; j < cols; ++j) {
          if (line != nullptr && j >= from && j < to && line[left + j] != 0) ++rowSum;
          current[j + 1] = (i == begin ? Sum(0) : previous[j + 1]) + rowSum;
        }
      }
      stripeEnd[stripe] = end;
    });
    std::vector<std::pair<std::int64_t, std::vector<Sum>>> carries;  // (first row, carried sums)
    std::vector<Sum> carry(stride_, 0);
    for (std::size_t s = 0; s + 1 < stripeEnd.size() && stripeEnd[s + 1] >= 0; ++s) {
      const Sum* last = table_.data() + stripeEnd[s] * stride_;
      for (std::int64_t j = 0; j < stride_; ++j)
        carry[j] += last[j];
      carries.emplace_back(stripeEnd[s], carry);
    }
    parallelStripes(0, std::int64_t(carries.size()), std::int64_t(carries.size()),
                    [&](int, std::int64_t begin, std::int64_t) {
                      const auto& [first, sums] = carries[begin];
                      const std::int64_t last =
                          begin + 1 < std::int64_t(carries.size()) ? carries[begin + 1].first : rows;
                      for (std::int64_t i = first; i < last && !stopped(); ++i) {
                        Sum* current = table_.data() + (i + 1) * stride_;
                        for (std::int64_t j = 0; j < stride_; ++j)
                          current[j] += sums[j];
                      }
                    });
  }

  // The masses of the centres of row i in the windows of half side k, written to `out`.
  // Unsigned wrap-around keeps every box sum exact while a box holds fewer than 2^bits pixels.
  void rowMasses(const Centres& c, std::int64_t i, int k, std::uint64_t* out) const {
    const Sum* above = table_.data() + (i + c.frameOffset - k) * stride_;
    const Sum* below = table_.data() + (i + c.frameOffset + k + 1) * stride_;
    const std::int32_t* cols = c.cols.data();
    for (auto n = c.rowStart[i], end = c.rowStart[i + 1]; n < end; ++n) {
      const std::int64_t x = cols[n];
      *out++ = std::uint64_t(Sum(below[x + k + 1] - below[x - k] - above[x + k + 1] + above[x - k]));
    }
  }

 private:
  std::int64_t stride_;
  LargeBuffer<Sum> table_;
};

// Radii whose masses are counted in one pass over the centres.
constexpr int radiiPerPass = 8;

// The histograms of the masses for the half sides k0..k0 + count - 1.
template <typename Sum>
std::vector<MassHistogram> histogramsOfMasses(const MassCounter<Sum>& counter, const Centres& centres, int k0,
                                              int count, const Control* stripeControl) {
  auto side = [k0](int g) { return 2 * std::int64_t(k0 + g) + 1; };
  std::vector<char> dense(count);
  for (int g = 0; g < count; ++g)
    dense[g] = denseHistogram(side(g), centres.count());
  // Per stripe and radius: a dense histogram or the list of masses.
  std::vector<std::vector<std::vector<Count>>> denseParts(threadCount());
  std::vector<std::vector<std::vector<std::uint64_t>>> sparseParts(threadCount());
  parallelRows(
      0, centres.rows(),
      [&](int stripe, std::int64_t begin, std::int64_t end) {
        std::vector<std::vector<Count>> hist(count);
        std::vector<std::vector<std::uint64_t>> list(count);
        for (int g = 0; g < count; ++g)
          if (dense[g]) hist[g].assign(side(g) * side(g) + 1, 0);
        // The radii of a group read the same table rows for neighbouring centre rows: one pass over
        // the centres serves them all while those rows are in the cache.
        std::vector<std::uint64_t> row(centres.widest());
        // A stripe is a whole thread's share of the centres: Stop is heeded row by row (the caller
        // then gives no result).
        for (std::int64_t i = begin; i < end && !(stripeControl && stripeControl->stopRequested()); ++i) {
          const std::int64_t n = centres.rowStart[i + 1] - centres.rowStart[i];
          if (n == 0) continue;
          for (int g = 0; g < count; ++g) {
            counter.rowMasses(centres, i, k0 + g, row.data());
            if (dense[g]) {
              Count* h = hist[g].data();
              for (std::int64_t j = 0; j < n; ++j)
                ++h[row[j]];
            } else {
              list[g].insert(list[g].end(), row.begin(), row.begin() + n);
            }
          }
        }
        denseParts[stripe] = std::move(hist);
        sparseParts[stripe] = std::move(list);
      },
      stripeControl);

  std::vector<MassHistogram> out(count);
  for (int g = 0; g < count; ++g) {
    if (dense[g]) {
      std::vector<Count> hist(side(g) * side(g) + 1, 0);
      for (const auto& part : denseParts)
        if (!part.empty())
          for (std::size_t m = 0; m < hist.size(); ++m)
            hist[m] += part[g][m];
      for (std::size_t m = 0; m < hist.size(); ++m)
        if (hist[m] != 0) out[g].emplace_back(m, hist[m]);
    } else {
      std::vector<std::uint64_t> all;
      for (const auto& part : sparseParts)
        if (!part.empty()) all.insert(all.end(), part[g].begin(), part[g].end());
      std::sort(all.begin(), all.end());
      for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i;
        while (j < all.size() && all[j] == all[i])
          ++j;
        out[g].emplace_back(all[i], Count(j - i));
        i = j;
      }
    }
  }
  return out;
}

// (1/N)·Σ count·(m/N)^q for q = qMin + i: one logarithm and one exponential per distinct mass, then
// products for the following q; long double keeps p^q for |q| in the hundreds finite.
void moments(const MassHistogram& hist, Count centres, double qMin, Eigen::Ref<Eigen::ArrayXd> out) {
  const auto qCount = out.size();
  const long double n = centres;
  // Fixed chunks of masses summed in parallel, then in chunk order: the same sums for any thread count.
  constexpr std::int64_t chunk = 2048;
  const std::int64_t chunks = (std::int64_t(hist.size()) + chunk - 1) / chunk;
  std::vector<std::vector<long double>> partial(chunks, std::vector<long double>(qCount, 0.0L));
  parallelStripes(0, chunks, int(std::min<std::int64_t>(chunks, 1 << 20)),
                  [&](int, std::int64_t begin, std::int64_t end) {
                    for (auto c = begin; c < end; ++c) {
                      auto& acc = partial[c];
                      const std::size_t last = std::min(hist.size(), std::size_t((c + 1) * chunk));
                      for (std::size_t h = std::size_t(c * chunk); h < last; ++h) {
                        const auto [mass, count] = hist[h];
                        const long double p = static_cast<long double>(mass) / n;
                        const long double logP = std::log(p);
                        long double power = std::exp(static_cast<long double>(qMin) * logP);
                        for (Eigen::Index i = 0; i < qCount; ++i) {
                          if (!std::isnormal(power) && power != 0.0L)
                            power = std::exp((qMin + double(i)) * logP);
                          acc[i] += static_cast<long double>(count) * power;
                          power *= p;
                        }
                      }
                    }
                  });
  for (Eigen::Index i = 0; i < qCount; ++i) {
    long double sum = 0.0L;
    for (const auto& acc : partial)
      sum += acc[i];
    out[i] = static_cast<double>(sum / n);
  }
}

template <typename Sum>
Matrix momentsOfWindows(const Image8& img, const PixelRect& rect, int half, double qMin, Eigen::Index qCount,
                        const Control* control) {
  const std::int64_t frameRows = rect.rows + 2 * std::int64_t(half);
  const std::int64_t frameCols = rect.cols + 2 * std::int64_t(half);
  const MassCounter<Sum> counter(img, rect.row0 - half, rect.col0 - half, frameRows, frameCols, control);

  Centres centres;
  centres.frameOffset = half;
  for (std::int64_t i = 0; i < rect.rows; ++i) {
    if (control && control->stopRequested()) return Matrix(0, 0);
    for (std::int64_t j = 0; j < rect.cols; ++j)
      if (img(rect.row0 + i, rect.col0 + j) != 0) centres.cols.push_back(std::int32_t(j + half));
    centres.rowStart.push_back(Count(centres.cols.size()));
  }
  const Count n = centres.count();
  if (n == 0) return Matrix(0, 0);

  Matrix mq(half + 1, qCount);
  for (int k0 = 0; k0 <= half; k0 += radiiPerPass) {
    const int count = std::min(radiiPerPass, half + 1 - k0);
    Control stripes;
    if (control) {
      stripes.stop = control->stop;
      stripes.progress = [control, k0, half](double f) {
        control->report(std::min(1.0, (k0 + f * radiiPerPass) / (half + 1)));
      };
    }
    const auto hists = histogramsOfMasses(counter, centres, k0, count, control ? &stripes : nullptr);
    if (control && control->stopRequested()) return Matrix(0, 0);
    for (int g = 0; g < count; ++g) {
      Eigen::ArrayXd row(qCount);
      moments(hists[g], n, qMin, row);
      mq.row(k0 + g) = row.transpose();
    }
  }
  if (control) control->report(1.0);
  return mq;
}

}  // namespace

Matrix correlationMulti(const Image8& img, double x1, double y1, double w, double h, double max, double qMin,
                        double qMax, const Control* control) {
  const PixelRect rect = selectionRect(x1, y1, w, h, img.rows(), img.cols());
  const int half = wholeRadius(max, "max", img.rows(), img.cols());
  require(std::isfinite(qMin), "qMin = " + numberText(qMin) + ": must be finite");
  require(std::isfinite(qMax) && qMax >= qMin,
          "qMax = " + numberText(qMax) + ": must be finite and at least qMin");
  require(std::floor(qMax - qMin) < double(maxQCount), "qMin = " + numberText(qMin) +
                                                           ", qMax = " + numberText(qMax) + ": at most " +
                                                           std::to_string(maxQCount) + " values of q");
  const Eigen::Index qCount = static_cast<Eigen::Index>(std::floor(qMax - qMin)) + 1;
  if (control && control->stopRequested()) return Matrix(0, 0);

  const std::int64_t side = 2 * std::int64_t(half) + 1;
  if (side * side < (std::int64_t(1) << 32))
    return momentsOfWindows<std::uint32_t>(img, rect, half, qMin, qCount, control);
  return momentsOfWindows<std::uint64_t>(img, rect, half, qMin, qCount, control);
}

}  // namespace kernels
