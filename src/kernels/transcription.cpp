#include "kernels/transcription.h"

#include <algorithm>
#include <array>
#include <bit>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "kernels/labelling.h"
#include "kernels/parallel.h"

namespace kernels {

namespace {

constexpr std::int32_t objectPixel = -1;

// The label of the run holding a column, for queries that move little from one call to the next.
class RunCursor {
 public:
  RunCursor() = default;
  RunCursor(const Run* first, const Run* last, const std::int32_t* labels)
      : first_(first), cur_(last == first ? first : last - 1), labels_(labels) {}
  // x must lie in one of the runs.
  std::int32_t labelAt(std::int32_t x) {
    while (cur_->start > x)
      --cur_;
    while (cur_->end < x)
      ++cur_;
    return labels_[cur_ - first_];
  }

 private:
  const Run* first_ = nullptr;
  const Run* cur_ = nullptr;
  const std::int32_t* labels_ = nullptr;
};

// Component lookups around the pixels of one row y.
class Neighbourhood {
 public:
  Neighbourhood(const BitImage& bits, const Labelling& lab, Count y)
      : cols_(static_cast<std::int32_t>(bits.cols())) {
    for (int dy = -1; dy <= 1; ++dy) {
      const Count r = y + dy;
      if (r < 0 || r >= bits.rows()) continue;
      rows_[dy + 1] = bits.row(r);
      const auto& runs = lab.backgroundRuns;
      background_[dy + 1] =
          RunCursor(runs.begin(r), runs.end(r), lab.backgroundLabel.data() + runs.rowBegin[r]);
    }
    const auto& runs = lab.objectRuns;
    objects_ = RunCursor(runs.begin(y), runs.end(y), lab.objectLabel.data() + runs.rowBegin[y]);
  }

  // The background component of pixel (y + dy, x): 0 outside the image, objectPixel on an object pixel.
  std::int32_t component(int dy, std::int32_t x) {
    const std::uint64_t* row = rows_[dy + 1];
    if (row == nullptr || x < 0 || x >= cols_) return 0;
    if ((row[x >> 6] >> (x & 63)) & 1U) return objectPixel;
    return background_[dy + 1].labelAt(x);
  }
  bool isObject(int dy, std::int32_t x) const {
    const std::uint64_t* row = rows_[dy + 1];
    return row != nullptr && x >= 0 && x < cols_ && ((row[x >> 6] >> (x & 63)) & 1U) != 0;
  }
  // The cluster of the object pixel (y, x).
  std::int32_t cluster(std::int32_t x) { return objects_.labelAt(x); }

  // The distinct background components among the 4-neighbours of (y, x), in increasing order.
  int fourComponents(std::int32_t x, std::array<std::int32_t, 4>& out) {
    const std::array<std::int32_t, 4> all{component(-1, x), component(0, x + 1), component(1, x),
                                          component(0, x - 1)};
    int n = 0;
    for (const std::int32_t c : all) {
      if (c == objectPixel) continue;
      // Insertion into the sorted prefix, skipping repeats: at most four values.
      int i = n;
      while (i > 0 && out[i - 1] > c)
        --i;
      if (i > 0 && out[i - 1] == c) continue;
      for (int j = n; j > i; --j)
        out[j] = out[j - 1];
      out[i] = c;
      ++n;
    }
    return n;
  }

  // For a pixel whose background 4-neighbours are joined around it (one component): that component,
  // and the dil of its one record. A background diagonal next to a background 4-neighbour is in the
  // same component; one between two object 4-neighbours may not be, and is looked up.
  std::int32_t joinedComponent(std::int32_t x, std::uint8_t& dil) {
    struct Side {
      int dy, dx, bit;
    };
    static constexpr std::array<Side, 4> sides{{{-1, 0, dilN}, {0, 1, dilE}, {1, 0, dilS}, {0, -1, dilW}}};
    // Diagonals, each between sides i and (i + 1) % 4.
    static constexpr std::array<Side, 4> corners{
        {{-1, 1, dilNE}, {1, 1, dilSE}, {1, -1, dilSW}, {-1, -1, dilNW}}};
    std::array<bool, 4> open{};
    std::int32_t comp = objectPixel;
    dil = 0;
    for (int i = 0; i < 4; ++i) {
      open[i] = !isObject(sides[i].dy, x + sides[i].dx);
      if (!open[i]) continue;
      dil |= static_cast<std::uint8_t>(sides[i].bit);
      if (comp == objectPixel) comp = component(sides[i].dy, x + sides[i].dx);
    }
    for (int i = 0; i < 4; ++i) {
      const Side& c = corners[i];
      if (isObject(c.dy, x + c.dx)) continue;
      if (open[i] || open[(i + 1) % 4] || component(c.dy, x + c.dx) == comp)
        dil |= static_cast<std::uint8_t>(c.bit);
    }
    return comp;
  }

  // dil of a record of component `comp` at (y, x).
  std::uint8_t dil(std::int32_t x, std::int32_t comp) {
    static constexpr std::array<std::array<int, 3>, 8> around{{{-1, -1, dilNW},
                                                               {-1, 0, dilN},
                                                               {-1, 1, dilNE},
                                                               {0, 1, dilE},
                                                               {1, 1, dilSE},
                                                               {1, 0, dilS},
                                                               {1, -1, dilSW},
                                                               {0, -1, dilW}}};
    std::uint8_t bits = 0;
    for (const auto& [dy, dx, bit] : around)
      if (component(dy, x + dx) == comp) bits |= static_cast<std::uint8_t>(bit);
    return bits;
  }

 private:
  std::int32_t cols_;
  std::array<const std::uint64_t*, 3> rows_{};  // rows y - 1, y, y + 1; nullptr outside the image
  std::array<RunCursor, 3> background_;
  RunCursor objects_;
};

// Calls visit(neighbourhood, x) for every pixel x of row y set in maskWord(k), by decreasing x.
template <class Mask, class Visit>
void forEachPixel(const BitImage& bits, const Labelling& lab, Count y, Mask&& maskWord, Visit&& visit) {
  Neighbourhood around(bits, lab, y);
  for (Count k = bits.wordsPerRow() - 1; k >= 0; --k) {
    std::uint64_t mask = maskWord(k);
    while (mask != 0) {
      const int bit = 63 - std::countl_zero(mask);
      mask &= ~(std::uint64_t{1} << bit);
      visit(around, static_cast<std::int32_t>(64 * k + bit));
    }
  }
}

// Border pixels of one word of row y, and among them those whose background 4-neighbours are not
// joined around the pixel (N to E through NE, E to S through SE, ...): only these can bound more than
// one background component, so only these need a look-up.
struct BorderMasks {
  std::uint64_t border, joinedNot;
};

// Rows y - 1, y and y + 1 of a packed image, with an empty row standing for the rows outside it.
struct ThreeRows {
  const std::uint64_t* up;
  const std::uint64_t* mid;
  const std::uint64_t* down;
  Count words;
  ThreeRows(const BitImage& bits, Count y, const std::vector<std::uint64_t>& empty)
      : up(y > 0 ? bits.row(y - 1) : empty.data()),
        mid(bits.row(y)),
        down(y + 1 < bits.rows() ? bits.row(y + 1) : empty.data()),
        words(bits.wordsPerRow()) {}
  // The bit of column c - 1 (side -1) or c + 1 (side +1) brought to column c, for a whole word.
  static std::uint64_t shifted(const std::uint64_t* row, Count k, Count words, int side) {
    if (side < 0) return (row[k] << 1) | (k > 0 ? row[k - 1] >> 63 : 0);
    return (row[k] >> 1) | (k + 1 < words ? row[k + 1] << 63 : 0);
  }
};

inline BorderMasks borderMasks(const ThreeRows& rows, Count k) {
  const Count w = rows.words;
  const std::uint64_t b = rows.mid[k], up = rows.up[k], down = rows.down[k];
  const std::uint64_t left = ThreeRows::shifted(rows.mid, k, w, -1),
                      right = ThreeRows::shifted(rows.mid, k, w, 1);
  const std::uint64_t upLeft = ThreeRows::shifted(rows.up, k, w, -1),
                      upRight = ThreeRows::shifted(rows.up, k, w, 1);
  const std::uint64_t downLeft = ThreeRows::shifted(rows.down, k, w, -1);
  const std::uint64_t downRight = ThreeRows::shifted(rows.down, k, w, 1);
  const std::uint64_t n = b & ~up, e = b & ~right, s = b & ~down, west = b & ~left;
  // A background neighbour not joined to the next one clockwise ends a local group; two ends, two groups.
  const std::uint64_t endN = n & ~(e & ~upRight), endE = e & ~(s & ~downRight);
  const std::uint64_t endS = s & ~(west & ~downLeft), endW = west & ~(n & ~upLeft);
  return {n | e | s | west, (endN & (endE | endS | endW)) | (endE & (endS | endW)) | (endS & endW)};
}

// Row and column of the first pixel of a run given by its index.
PointXY firstPixel(const RowRuns& runs, std::int64_t index) {
  const auto it = std::upper_bound(runs.rowBegin.begin(), runs.rowBegin.end(), index);
  const auto row = static_cast<std::int32_t>(it - runs.rowBegin.begin() - 1);
  return {runs.runs[index].start, row};
}

// The label of the run of row r holding column x (which must lie in one).
std::int32_t labelAt(const RowRuns& runs, const RunVector<std::int32_t>& labels, Count r, std::int32_t x) {
  const Run* first = runs.begin(r);
  const Run* it =
      std::upper_bound(first, runs.end(r), x, [](std::int32_t v, const Run& run) { return v < run.start; });
  return labels[runs.rowBegin[r] + (it - first) - 1];
}

// Own areas of components from the lengths of their runs.
std::vector<Count> runAreas(const RowRuns& runs, const RunVector<std::int32_t>& labels, std::size_t count,
                            const Control* control = nullptr) {
  std::vector<Count> area(count, 0);
  inChunks(runs.runs.size(), control, [&](std::size_t i0, std::size_t i1) {  // the caller looks at the flag
    for (std::size_t i = i0; i < i1; ++i)
      area[labels[i]] += runs.runs[i].end - runs.runs[i].start + 1;
  });
  return area;
}

// How clusters and holes become numbered objects.
struct Numbering {
  std::vector<std::int32_t> ofCluster;     // cluster -> object number
  std::vector<std::int32_t> ofHole;        // hole label (from 1) -> object number; [0] unused
  std::vector<std::int32_t> holeEncloser;  // hole label -> cluster enclosing it
  std::vector<ObjectRecord> obj;
};

Numbering numberObjects(const Labelling& lab) {
  Numbering n;
  const Count clusters = lab.clusters();
  const Count holes = lab.holes();
  n.ofCluster.resize(clusters);
  n.ofHole.assign(holes + 1, 0);
  n.holeEncloser.assign(holes + 1, 0);
  n.obj.resize(clusters + holes);
  // Both lists are in raster order of their first pixels: merging them numbers all objects in that order.
  Count c = 0;
  Count h = 0;
  std::int32_t number = 1;
  while (c < clusters || h < holes) {
    bool takeCluster = h == holes;
    if (c < clusters && h < holes) {
      const PointXY pc = firstPixel(lab.objectRuns, lab.clusterFirstRun[c]);
      const PointXY ph = firstPixel(lab.backgroundRuns, lab.holeFirstRun[h]);
      takeCluster = pc.y < ph.y || (pc.y == ph.y && pc.x < ph.x);
    }
    if (takeCluster) {
      n.ofCluster[c++] = number;
      n.obj[number - 1].type = 0;
    } else {
      n.ofHole[++h] = number;
      n.obj[number - 1].type = 1;
    }
    ++number;
  }
  const std::vector<Count> clusterArea = runAreas(lab.objectRuns, lab.objectLabel, clusters);
  const std::vector<Count> holeArea = runAreas(lab.backgroundRuns, lab.backgroundLabel, holes + 1);
  for (Count i = 0; i < clusters; ++i) {
    const PointXY p = firstPixel(lab.objectRuns, lab.clusterFirstRun[i]);
    const std::int32_t around = p.y == 0 ? 0 : labelAt(lab.backgroundRuns, lab.backgroundLabel, p.y - 1, p.x);
    ObjectRecord& rec = n.obj[n.ofCluster[i] - 1];
    rec.objPere = around == 0 ? 0 : n.ofHole[around];
    rec.nbPointP = clusterArea[i];
  }
  for (Count g = 1; g <= holes; ++g) {
    // A hole never touches the edge, so the pixel above its first pixel is in the image: its encloser.
    const PointXY p = firstPixel(lab.backgroundRuns, lab.holeFirstRun[g - 1]);
    n.holeEncloser[g] = labelAt(lab.objectRuns, lab.objectLabel, p.y - 1, p.x);
    ObjectRecord& rec = n.obj[n.ofHole[g] - 1];
    rec.objPere = n.ofCluster[n.holeEncloser[g]];
    rec.nbPointP = holeArea[g];
  }
  for (auto& rec : n.obj)
    rec.nbPoint = rec.nbPointP;
  // Children come after their parents: add each total to its parent from the last object back.
  for (std::size_t i = n.obj.size(); i-- > 0;)
    if (n.obj[i].objPere != 0) n.obj[n.obj[i].objPere - 1].nbPoint += n.obj[i].nbPoint;
  return n;
}

// Border pixels of row y whose background neighbours are joined around them (one record each); the
// others are left in lookUp. Writes the border mask when asked.
KERNELS_WORD_LOOP Count countJoinedBorder(const BitImage& bits, Count y, std::uint64_t* border,
                                          std::uint64_t* lookUp, bool& anyLookUp,
                                          const std::vector<std::uint64_t>& empty) {
  const ThreeRows rows(bits, y, empty);
  Count n = 0;
  std::uint64_t any = 0;
  constexpr std::uint64_t ones = ~std::uint64_t{0};
  const Count words = bits.wordsPerRow();
  for (Count k = 0; k < words; ++k) {
    // Empty words and words inside filled stretches (most words of a dilated image) need no masks:
    // inside, only the end columns can have a background neighbour, each a single joined one.
    const std::uint64_t b = rows.mid[k];
    if (b == 0 || (b == ones && rows.up[k] == ones && rows.down[k] == ones)) {
      const std::uint64_t ends =
          b == 0 ? 0
                 : ((k == 0 || (rows.mid[k - 1] >> 63) == 0) ? 1U : 0U) |
                       ((k + 1 == words || (rows.mid[k + 1] & 1U) == 0) ? std::uint64_t{1} << 63 : 0);
      if (border != nullptr) border[k] = ends;
      n += std::popcount(ends);
      lookUp[k] = 0;
      continue;
    }
    const BorderMasks m = borderMasks(rows, k);
    if (border != nullptr) border[k] = m.border;
    n += std::popcount(m.border & ~m.joinedNot);
    lookUp[k] = m.joinedNot;
    any |= m.joinedNot;
  }
  anyLookUp = any != 0;
  return n;
}

// The background label of every pixel of one row, one int per column with one more on each side for
// the outside (the universe, 0). Object pixels hold whatever was written last: callers look at the bits.
class RowLabels {
 public:
  explicit RowLabels(Count cols) : labels_(static_cast<std::size_t>(cols + 2 + spill), 0) {}
  // Row r of the image, or the outside (every pixel in the universe) when r is out of range.
  void load(const Labelling& lab, Count r) {
    std::int32_t* at = labels_.data() + 1;
    const auto cols = static_cast<std::int32_t>(labels_.size() - 2 - spill);
    if (r < 0 || r >= lab.rows) {
      std::fill(labels_.begin(), labels_.end(), 0);
      return;
    }
    const RowRuns& runs = lab.backgroundRuns;
    const std::int32_t* label = lab.backgroundLabel.data() + runs.rowBegin[r];
    // Each run writes a whole block from its start; the next run overwrites what spills past its end.
    for (const Run* run = runs.begin(r); run != runs.end(r); ++run, ++label) {
      const std::int32_t v = *label;
      for (std::int32_t x = run->start; x <= run->end; x += spill)
        std::fill_n(at + x, spill, v);
    }
    at[cols] = 0;
  }
  // Label of column x, -1 <= x <= cols.
  std::int32_t operator[](std::int32_t x) const { return labels_[static_cast<std::size_t>(x + 1)]; }

 private:
  static constexpr std::int32_t spill = 8;
  std::vector<std::int32_t> labels_;
};

// Records of the row's pixels set in lookUp: the distinct background components among each one's
// 4-neighbours, given the rows around it.
KERNELS_WORD_LOOP Count countLookedUp(const ThreeRows& bits, const std::array<RowLabels, 3>& labels,
                                      const std::uint64_t* lookUp) {
  Count n = 0;
  for (Count k = 0; k < bits.words; ++k) {
    const std::uint64_t up = bits.up[k], down = bits.down[k];
    const std::uint64_t right = ThreeRows::shifted(bits.mid, k, bits.words, 1);
    const std::uint64_t left = ThreeRows::shifted(bits.mid, k, bits.words, -1);
    for (std::uint64_t mask = lookUp[k]; mask != 0; mask &= mask - 1) {
      const int bit = std::countr_zero(mask);
      const auto x = static_cast<std::int32_t>(64 * k + bit);
      // N, E, S, W; objectPixel (-1, all bits set) where the neighbour is an object pixel, chosen by
      // masks: a branch on the neighbour's bit is as good as random on noise.
      const auto objectIf = [&](std::uint64_t word) { return -static_cast<std::int32_t>((word >> bit) & 1U); };
      static_assert(objectPixel == -1);
      const std::array<std::int32_t, 4> c{labels[0][x] | objectIf(up), labels[1][x + 1] | objectIf(right),
                                          labels[2][x] | objectIf(down), labels[1][x - 1] | objectIf(left)};
      for (int i = 0; i < 4; ++i) {
        bool fresh = c[i] != objectPixel;
        for (int j = 0; j < i; ++j)
          fresh &= c[j] != c[i];
        n += fresh ? 1 : 0;
      }
    }
  }
  return n;
}

// Bytes held by a labelling's arrays.
std::size_t heldBytes(const Labelling& lab) {
  const auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
  return bytes(lab.objectRuns.runs) + bytes(lab.backgroundRuns.runs) + bytes(lab.objectRuns.rowBegin) +
         bytes(lab.backgroundRuns.rowBegin) + bytes(lab.objectLabel) + bytes(lab.backgroundLabel) +
         bytes(lab.clusterFirstRun) + bytes(lab.holeFirstRun) + bytes(lab.roots);
}

// The labelling kept between calls that bring none: taken by one call at a time (a call meanwhile
// makes its own), given back if not too large.
class KeptLabelling {
 public:
  KeptLabelling() {
    std::lock_guard lock(mutex());
    lab_ = std::move(kept());
    if (lab_ == nullptr) lab_ = std::make_unique<Labelling>();
  }
  KeptLabelling(const KeptLabelling&) = delete;
  KeptLabelling& operator=(const KeptLabelling&) = delete;
  ~KeptLabelling() {
    if (heldBytes(*lab_) > keptLabellingBytes) return;
    std::lock_guard lock(mutex());
    kept() = std::move(lab_);
  }
  Labelling& operator*() const { return *lab_; }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::unique_ptr<Labelling>& kept() {
    static std::unique_ptr<Labelling> lab;
    return lab;
  }
  std::unique_ptr<Labelling> lab_;
};

}  // namespace

Transcription transcribe(const Image8& image) {
  Transcription result;
  const BitImage bits = BitImage::pack(image);
  const KeptLabelling kept;
  Labelling& lab = *kept;
  labelComponents(bits, lab);
  Numbering numbering = numberObjects(lab);
  const Count rows = bits.rows();
  result.ptLim.resize(rows);
  if (bits.cols() > 0) {
    parallelStripes(
        0, rows, stripesFor(16 * (lab.objectRuns.runs.size() + lab.objectPixels / 8)),
        [&](int, std::int64_t r0, std::int64_t r1) {
          const Count words = bits.wordsPerRow();
          std::vector<std::uint64_t> border(words), lookUp(words);
          const std::vector<std::uint64_t> empty(words, 0);
          for (Count y = r0; y < r1; ++y) {
            auto& line = result.ptLim[y];
            bool anyLookUp = false;
            line.reserve(static_cast<std::size_t>(
                countJoinedBorder(bits, y, border.data(), lookUp.data(), anyLookUp, empty)));
            const auto y1 = static_cast<std::int32_t>(y + 1);
            forEachPixel(
                bits, lab, y, [&](Count k) { return border[k]; },
                [&](Neighbourhood& around, std::int32_t x) {
                  const std::int32_t cluster = around.cluster(x);
                  const auto numObjOf = [&](std::int32_t comp) {
                    const bool isHoleOfCluster = comp != 0 && numbering.holeEncloser[comp] == cluster;
                    return isHoleOfCluster ? numbering.ofHole[comp] : numbering.ofCluster[cluster];
                  };
                  if (((lookUp[x >> 6] >> (x & 63)) & 1U) == 0) {
                    std::uint8_t dil = 0;
                    const std::int32_t comp = around.joinedComponent(x, dil);
                    line.push_back({x + 1, y1, numObjOf(comp), dil});
                    return;
                  }
                  std::array<std::int32_t, 4> comps{};
                  const int n = around.fourComponents(x, comps);
                  const std::size_t first = line.size();
                  for (int i = 0; i < n; ++i)
                    line.push_back({x + 1, y1, numObjOf(comps[i]), around.dil(x, comps[i])});
                  std::sort(line.begin() + static_cast<std::ptrdiff_t>(first), line.end(),
                            [](const BorderPoint& a, const BorderPoint& b) { return a.numObj < b.numObj; });
                });
          }
        });
  }
  for (const auto& line : result.ptLim) {
    for (const BorderPoint& p : line) {
      ObjectRecord& rec = numbering.obj[p.numObj - 1];
      if (rec.nbPtLim++ == 0) rec.ptLimHD = {p.x, p.y};
    }
    result.info.nbPtLim += static_cast<Count>(line.size());
  }
  result.obj = std::move(numbering.obj);
  result.info.nbPt = lab.objectPixels;
  result.info.nbMasse = lab.clusters();
  result.info.nbIlot = lab.holes();
  result.info.nbObj = lab.clusters() + lab.holes();
  return result;
}

StepCounts countObjects(const BitImage& bits, bool withBorderImage, bool withMass, const Control* control,
                        Labelling* scratch) {
  StepCounts result;
  const auto stopHere = [&] { return result.stopped = stopAsked(control); };
  std::optional<KeptLabelling> kept;
  if (scratch == nullptr) kept.emplace();
  Labelling& lab = scratch != nullptr ? *scratch : **kept;
  labelComponents(bits, lab, control);
  if (lab.stopped) {
    result.stopped = true;
    return result;
  }
  BitImage border(withBorderImage ? bits.rows() : 0, bits.cols());
  std::vector<Count> records(std::max(1, threadCount()), 0);
  if (bits.cols() > 0) {
    const int stripes =
        stripesFor(16 * bits.rows() * bits.wordsPerRow() + 16 * Count(lab.objectRuns.runs.size()));
    const int used =
        parallelStripes(0, bits.rows(), stripes, [&](int stripe, std::int64_t r0, std::int64_t r1) {
          Count n = 0;
          const Count words = bits.wordsPerRow();
          const auto cols = static_cast<std::int32_t>(bits.cols());
          std::vector<std::uint64_t> lookUp(words);
          const std::vector<std::uint64_t> empty(words, 0);
          // Labels of rows y - 1, y, y + 1, loaded when a row first needs them.
          std::array<RowLabels, 3> around{RowLabels(cols), RowLabels(cols), RowLabels(cols)};
          Count loadedFor = -2;
          for (Count y = r0; y < r1; ++y) {
            if ((y - r0) % stopBand == 0 && stopAsked(control)) return;
            bool anyLookUp = false;
            n += countJoinedBorder(bits, y, withBorderImage ? border.row(y) : nullptr, lookUp.data(),
                                   anyLookUp, empty);
            if (!anyLookUp) continue;
            // A few look-ups on a wide row walk the runs; many expand the labels of the rows around.
            if (countSetBits(lookUp.data(), words) * 128 < cols) {
              forEachPixel(
                  bits, lab, y, [&](Count k) { return lookUp[k]; },
                  [&](Neighbourhood& near, std::int32_t x) {
                    std::array<std::int32_t, 4> comps{};
                    n += near.fourComponents(x, comps);
                  });
              continue;
            }
            if (loadedFor == y - 1) {
              std::rotate(around.begin(), around.begin() + 1, around.end());
              around[2].load(lab, y + 1);
            } else {
              for (int d = 0; d < 3; ++d)
                around[d].load(lab, y - 1 + d);
            }
            loadedFor = y;
            n += countLookedUp(ThreeRows(bits, y, empty), around, lookUp.data());
          }
          records[stripe] = n;
        });
    for (int s = 0; s < used; ++s)
      result.info.nbPtLim += records[s];
  }
  if (stopHere()) return result;
  result.info.nbPt = lab.objectPixels;
  result.info.nbMasse = lab.clusters();
  result.info.nbIlot = lab.holes();
  result.info.nbObj = lab.clusters() + lab.holes();
  if (withMass) {
    std::map<Count, Count> classes;
    const std::vector<Count> areas = runAreas(lab.objectRuns, lab.objectLabel, lab.clusters(), control);
    inChunks(areas.size(), control, [&](std::size_t i0, std::size_t i1) {
      for (std::size_t i = i0; i < i1; ++i)
        ++classes[areas[i]];
    });
    for (const auto& [area, n] : classes)
      result.mass.push_back({area, n});
  }
  if (stopHere()) return result;
  if (withBorderImage) result.borderImage = border.unpack(0, border.cols(), control);
  stopHere();
  return result;
}

StepCounts countObjects(const Image8& image, bool withMass) {
  return countObjects(BitImage::pack(image), true, withMass);
}

}  // namespace kernels
