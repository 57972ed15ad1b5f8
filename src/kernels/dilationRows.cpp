#include "kernels/dilationRows.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MORVALIS_DILATION_AVX2 1
#endif

namespace kernels::dilation_rows {

namespace {

using Word = std::uint64_t;
constexpr Word allSet = ~Word{0};

enum Mask { fullMask = 0, emptyMask = 1, firstMask = 2, lastMask = 3 };

// What a run of computed chunks gives: the sums of the measured row, and the masks of the written one,
// bit i for the run's chunk i.
struct RunResult {
  Count area = 0;
  Count border = 0;
  Word full = 0;
  Word empty = 0;
  Word first = 0;
  Word last = 0;
};

// Chunks [0, n) from word `word0` on: writes the dilation (when Write) and measures b (Measure 1: area,
// 2: area and border).
using RunKernel = RunResult (*)(const Word* a, const Word* b, const Word* c, Word* out, Count word0, int n);

// Word k of the dilation of rows a, b, c at b's place.
inline Word dilatedWord(const Word* a, const Word* b, const Word* c, Count k) {
  const Word v = a[k] | b[k] | c[k];
  const Word left = (a[k - 1] | b[k - 1] | c[k - 1]) >> 63;
  const Word right = (a[k + 1] | b[k + 1] | c[k + 1]) << 63;
  return v | (v << 1) | (v >> 1) | left | right;
}

template <bool Write, int Measure>
RunResult runScalar(const Word* a, const Word* b, const Word* c, Word* out, Count word0, int n) {
  RunResult r;
  for (int i = 0; i < n; ++i) {
    bool full = true;
    bool empty = true;
    for (Count q = 0; q < chunkWords; ++q) {
      const Count k = word0 + i * chunkWords + q;
      if constexpr (Write) {
        const Word o = dilatedWord(a, b, c, k);
        out[k] = o;
        full = full && o == allSet;
        empty = empty && o == 0;
        if (q == 0) r.first |= (o & 1U) << i;
        if (q == chunkWords - 1) r.last |= (o >> 63) << i;
      }
      if constexpr (Measure >= 1) r.area += std::popcount(b[k]);
      if constexpr (Measure == 2) {
        const Word inner =
            b[k] & ((b[k] << 1) | (b[k - 1] >> 63)) & ((b[k] >> 1) | (b[k + 1] << 63)) & a[k] & c[k];
        r.border += std::popcount(b[k] ^ inner);
      }
    }
    if constexpr (Write) {
      r.full |= Word(full) << i;
      r.empty |= Word(empty) << i;
    }
  }
  return r;
}

#ifdef MORVALIS_DILATION_AVX2
// Bit counts of the four words, by nibble lookup, as four 64-bit sums.
__attribute__((target("avx2"))) inline __m256i countBits(__m256i x) {
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2,
                                         3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low = _mm256_set1_epi8(0x0F);
  const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(x, low));
  const __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), low));
  return _mm256_sad_epu8(_mm256_add_epi8(lo, hi), _mm256_setzero_si256());
}

__attribute__((target("avx2"))) inline Count sumLanes(__m256i x) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  return _mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s)));
}

__attribute__((target("avx2"))) inline __m256i load(const Word* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

template <bool Write, int Measure>
__attribute__((target("avx2"))) RunResult runAvx2(const Word* a, const Word* b, const Word* c, Word* out,
                                                  Count word0, int n) {
  const __m256i ones = _mm256_set1_epi64x(-1);
  __m256i area = _mm256_setzero_si256();
  __m256i border = _mm256_setzero_si256();
  RunResult r;
  for (int i = 0; i < n; ++i) {
    const Count k = word0 + i * chunkWords;
    const __m256i va = load(a + k), vb = load(b + k), vc = load(c + k);
    const __m256i bLeft = load(b + k - 1), bRight = load(b + k + 1);
    if constexpr (Write) {
      const __m256i v = _mm256_or_si256(_mm256_or_si256(va, vb), vc);
      const __m256i left = _mm256_or_si256(_mm256_or_si256(load(a + k - 1), bLeft), load(c + k - 1));
      const __m256i right = _mm256_or_si256(_mm256_or_si256(load(a + k + 1), bRight), load(c + k + 1));
      const __m256i o = _mm256_or_si256(
          _mm256_or_si256(_mm256_or_si256(v, _mm256_slli_epi64(v, 1)), _mm256_srli_epi64(v, 1)),
          _mm256_or_si256(_mm256_srli_epi64(left, 63), _mm256_slli_epi64(right, 63)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), o);
      r.full |= Word(_mm256_testc_si256(o, ones)) << i;
      r.empty |= Word(_mm256_testz_si256(o, o)) << i;
      // Top bit of each word: bit 3 is the chunk's last pixel; shifted up, bit 0 is its first.
      r.last |= Word((_mm256_movemask_pd(_mm256_castsi256_pd(o)) >> 3) & 1) << i;
      r.first |= Word(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_slli_epi64(o, 63))) & 1) << i;
    }
    if constexpr (Measure >= 1) area = _mm256_add_epi64(area, countBits(vb));
    if constexpr (Measure == 2) {
      const __m256i across =
          _mm256_and_si256(_mm256_or_si256(_mm256_slli_epi64(vb, 1), _mm256_srli_epi64(bLeft, 63)),
                           _mm256_or_si256(_mm256_srli_epi64(vb, 1), _mm256_slli_epi64(bRight, 63)));
      const __m256i inner = _mm256_and_si256(_mm256_and_si256(vb, across), _mm256_and_si256(va, vc));
      border = _mm256_add_epi64(border, countBits(_mm256_xor_si256(vb, inner)));
    }
  }
  if constexpr (Measure >= 1) r.area = sumLanes(area);
  if constexpr (Measure == 2) r.border = sumLanes(border);
  return r;
}

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Index: 3 when writing, plus 0, 1 or 2 for what is measured.
RunKernel kernelFor(int mode) {
#ifdef MORVALIS_DILATION_AVX2
  static constexpr RunKernel avx2[] = {nullptr,          runAvx2<false, 1>, runAvx2<false, 2>,
                                       runAvx2<true, 0>, runAvx2<true, 1>,  runAvx2<true, 2>};
  if (hasAvx2()) return avx2[mode];
#endif
  static constexpr RunKernel scalar[] = {
      nullptr,           runScalar<false, 1>, runScalar<false, 2>, runScalar<true, 0>, runScalar<true, 1>,
      runScalar<true, 2>};
  return scalar[mode];
}

// Chunks past the end of the row, in the last mask word, are clear.
Word validChunks(const RowShape& shape, Count m) {
  const Count rest = shape.chunks - 64 * m;
  return rest >= 64 ? allSet : (Word{1} << rest) - 1;
}

// Mask word m of a row; beyond either end of the row, the masks of a clear chunk.
Word maskAt(const RowShape& shape, const Row& row, Mask mask, Count m) {
  if (m < 0 || m >= shape.maskWords) return mask == emptyMask ? allSet : 0;
  return row.masks[mask * shape.maskWords + m];
}

// Bit i: the mask of chunk i - 1 (shift 1) or i + 1 (shift -1) of the three rows ORed.
Word neighbourOf(const RowShape& shape, const Row& a, const Row& b, const Row& c, Mask mask, Count m,
                 int shift) {
  const auto any = [&](Count w) {
    return maskAt(shape, a, mask, w) | maskAt(shape, b, mask, w) | maskAt(shape, c, mask, w);
  };
  return shift > 0 ? (any(m) << 1) | (any(m - 1) >> 63) : (any(m) >> 1) | (any(m + 1) << 63);
}

void fillChunks(const Row& row, Count m, Word chunks, Word value) {
  for (; chunks != 0; chunks &= chunks - 1) {
    Word* p = row.bits + (64 * m + std::countr_zero(chunks)) * chunkWords;
    std::fill(p, p + chunkWords, value);
  }
}

// Sets (or clears) bits [lo, hi] of a mask, nothing when lo > hi.
void setMaskBits(Word* mask, Count lo, Count hi, bool value) {
  for (Count m = lo >> 6; lo <= hi && m <= hi >> 6; ++m) {
    const Word from = m == lo >> 6 ? allSet << (lo & 63) : allSet;
    const Word to = m == hi >> 6 ? allSet >> (63 - (hi & 63)) : allSet;
    mask[m] = value ? mask[m] | (from & to) : mask[m] & ~(from & to);
  }
}

// Sets (or clears) columns [first, last] of a row, nothing when first > last.
void fillColumns(Word* bits, Count first, Count last, bool value) {
  for (Count k = first >> 6; first <= last && k <= last >> 6; ++k) {
    const Word from = k == first >> 6 ? allSet << (first & 63) : allSet;
    const Word to = k == last >> 6 ? allSet >> (63 - (last & 63)) : allSet;
    bits[k] = value ? bits[k] | (from & to) : bits[k] & ~(from & to);
  }
}

constexpr Count chunkCols = 64 * chunkWords;

Count length(const Span& s) {
  return std::max<Count>(0, s.last - s.first + 1);
}

// The masks of a row whose set is the run.
void spanMasks(const RowShape& shape, const Row& row, const Span& run) {
  const Count mw = shape.maskWords;
  std::fill(row.masks, row.masks + 4 * mw, 0);
  std::fill(row.masks + emptyMask * mw, row.masks + (emptyMask + 1) * mw, allSet);
  if (run.first > run.last) return;
  const Count firstChunk = run.first / chunkCols;
  const Count lastChunk = run.last / chunkCols;
  const Count firstWhole = (run.first + chunkCols - 1) / chunkCols;  // first chunk starting inside the run
  const Count lastWhole = (run.last + 1) / chunkCols - 1;            // last chunk ending inside it
  setMaskBits(row.masks + fullMask * mw, firstWhole, lastWhole, true);
  setMaskBits(row.masks + emptyMask * mw, firstChunk, lastChunk, false);
  setMaskBits(row.masks + firstMask * mw, firstWhole, lastChunk, true);
  setMaskBits(row.masks + lastMask * mw, firstChunk, lastWhole, true);
}

// Whether the set of a row (its masks made) is one run, and which.
Span findSpan(const RowShape& shape, const Row& row) {
  const Count mw = shape.maskWords;
  const Word* empty = row.masks + emptyMask * mw;
  const Word* full = row.masks + fullMask * mw;
  Count firstChunk = -1;
  Count lastChunk = -1;
  for (Count m = 0; m < mw; ++m) {
    const Word used = ~empty[m];
    if (used == 0) continue;
    if (firstChunk < 0) firstChunk = 64 * m + std::countr_zero(used);
    lastChunk = 64 * m + 63 - std::countl_zero(used);
  }
  if (firstChunk < 0) return {};
  for (Count i = firstChunk + 1; i < lastChunk; ++i)
    if (((full[i >> 6] >> (i & 63)) & 1U) == 0) return {false, 0, -1};
  Span run;
  const Word* head = row.bits + firstChunk * chunkWords;
  Count k = 0;
  while (head[k] == 0)
    ++k;
  run.first = firstChunk * chunkCols + 64 * k + std::countr_zero(head[k]);
  const Word* tail = row.bits + lastChunk * chunkWords;
  k = chunkWords - 1;
  while (tail[k] == 0)
    --k;
  run.last = lastChunk * chunkCols + 64 * k + 63 - std::countl_zero(tail[k]);
  // The end chunks must hold exactly the run's columns.
  for (const Count chunk : {firstChunk, lastChunk})
    for (Count w = chunk * chunkWords; w < (chunk + 1) * chunkWords; ++w) {
      const Count lo = std::max(run.first, 64 * w);
      const Count hi = std::min(run.last, 64 * w + 63);
      const Word expected = lo > hi ? 0 : (allSet << (lo & 63)) & (allSet >> (63 - (hi & 63)));
      if (row.bits[w] != expected) return {false, 0, -1};
    }
  return run;
}

bool sameSet(const Span& x, const Span& y) {
  return (x.first == y.first && x.last == y.last) || (x.first > x.last && y.first > y.last);
}

// The dilation of three runs when it is one run: each one column wider, they must overlap or touch.
bool dilatedSpan(const Span& a, const Span& b, const Span& c, Span& out) {
  if (sameSet(a, b) && sameSet(b, c)) {
    // Inside a filled stretch of rows, the common case.
    out = b.first > b.last ? Span{} : Span{true, b.first - 1, b.last + 1};
    return true;
  }
  Span parts[3];
  int n = 0;
  for (const Span* s : {&a, &b, &c})
    if (s->first <= s->last) parts[n++] = {true, s->first - 1, s->last + 1};
  // Three at most: sorted by their first column in place.
  for (int i = 1; i < n; ++i)
    for (int k = i; k > 0 && parts[k].first < parts[k - 1].first; --k)
      std::swap(parts[k], parts[k - 1]);
  out = Span{};
  for (int i = 0; i < n; ++i) {
    if (i > 0 && parts[i].first > out.last + 1) return false;
    if (i == 0) out.first = parts[i].first;
    out.last = std::max(out.last, parts[i].last);
  }
  return true;
}

// Writes a run into a stored row, changing only the columns where the row it held differs.
void writeSpan(const RowShape& shape, const Row& out, const Span& run) {
  const Span old = *out.span;
  if (old.isRun && sameSet(old, run)) return;
  if (!old.isRun) {
    std::fill(out.bits, out.bits + shape.chunks * chunkWords, 0);
    fillColumns(out.bits, run.first, run.last, true);
  } else {
    // Columns of x not in y: both ends of x beyond y (all of x when they do not meet).
    const auto outside = [&](const Span& x, const Span& y, bool value) {
      if (x.first > x.last) return;
      if (y.first > y.last || y.last < x.first || y.first > x.last)
        return fillColumns(out.bits, x.first, x.last, value);
      fillColumns(out.bits, x.first, y.first - 1, value);
      fillColumns(out.bits, y.last + 1, x.last, value);
    };
    outside(old, run, false);
    outside(run, old, true);
  }
  spanMasks(shape, out, run);
  *out.span = run;
}

}  // namespace

RowShape::RowShape(Count canvasWords)
    : words(canvasWords),
      chunks((canvasWords + chunkWords - 1) / chunkWords),
      maskWords((chunks + 63) / 64),
      stride((chunks + 2) * chunkWords) {}

RowStore::RowStore(const RowShape& shape, Count rows)
    : shape_(shape),
      words_(static_cast<std::size_t>(rows * shape.stride), 0),
      masks_(static_cast<std::size_t>(rows * 4 * shape.maskWords), 0),
      spans_(static_cast<std::size_t>(rows)) {
  for (Count i = 0; i < rows; ++i) {
    rows_.push_back({words_.data() + i * shape_.stride + chunkWords, masks_.data() + i * 4 * shape_.maskWords,
                     spans_.data() + i});
    clearRow(shape_, rows_.back());
  }
}

void scanRow(const RowShape& shape, const Row& row) {
  std::fill(row.masks, row.masks + 4 * shape.maskWords, 0);
  for (Count m = 0; m < shape.maskWords; ++m)
    row.masks[emptyMask * shape.maskWords + m] = ~validChunks(shape, m);
  for (Count i = 0; i < shape.chunks; ++i) {
    const Word* p = row.bits + i * chunkWords;
    Word all = allSet;
    Word any = 0;
    for (Count q = 0; q < chunkWords; ++q) {
      all &= p[q];
      any |= p[q];
    }
    const Count m = i / 64;
    const Word bit = Word{1} << (i % 64);
    if (all == allSet) row.masks[fullMask * shape.maskWords + m] |= bit;
    if (any == 0) row.masks[emptyMask * shape.maskWords + m] |= bit;
    if (p[0] & 1U) row.masks[firstMask * shape.maskWords + m] |= bit;
    if (p[chunkWords - 1] >> 63) row.masks[lastMask * shape.maskWords + m] |= bit;
  }
  *row.span = findSpan(shape, row);
}

void clearRow(const RowShape& shape, const Row& row) {
  std::fill(row.bits, row.bits + shape.chunks * chunkWords, 0);
  std::fill(row.masks, row.masks + 4 * shape.maskWords, 0);
  std::fill(row.masks + emptyMask * shape.maskWords, row.masks + (emptyMask + 1) * shape.maskWords, allSet);
  *row.span = Span{};
}

void dilateWords(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* c, std::uint64_t* out,
                 Count k0, Count k1) {
  const RunKernel run = kernelFor(3);
  Count k = k0;
  // Runs of at most 64 chunks: the kernels give a mask bit per chunk.
  for (Count chunks; (chunks = std::min<Count>(64, (k1 + 1 - k) / chunkWords)) > 0; k += chunks * chunkWords)
    run(a, b, c, out, k, static_cast<int>(chunks));
  for (; k <= k1; ++k)
    out[k] = dilatedWord(a, b, c, k);
}

RowSums dilateRow(const RowShape& shape, const Row& a, const Row& b, const Row& c, const Row* out,
                  bool measure, bool withBorder) {
  const int mode = (out != nullptr ? 3 : 0) + (measure ? (withBorder ? 2 : 1) : 0);
  if (mode == 0) return {};
  RowSums sums;
  Span dilated;
  if (a.span->isRun && b.span->isRun && c.span->isRun && dilatedSpan(*a.span, *b.span, *c.span, dilated)) {
    if (out != nullptr) writeSpan(shape, *out, dilated);
    if (measure) {
      sums.area = length(*b.span);
      if (withBorder) {
        // Inner pixels: both row neighbours in b, the pixels above and below in a and c.
        const Span inner{true, std::max({b.span->first + 1, a.span->first, c.span->first}),
                         std::min({b.span->last - 1, a.span->last, c.span->last})};
        sums.border = sums.area - length(inner);
      }
    }
    return sums;
  }
  const RunKernel run = kernelFor(mode);
  const Count mw = shape.maskWords;
  for (Count m = 0; m < mw; ++m) {
    const Word valid = validChunks(shape, m);
    const Word fb = maskAt(shape, b, fullMask, m);
    const Word eb = maskAt(shape, b, emptyMask, m);
    Word visit = 0;
    Word setFull = 0;
    Word setEmpty = 0;
    if (out != nullptr) {
      // Clear: the three chunks clear and no pixel on the edges they share with their neighbours.
      const Word clear = maskAt(shape, a, emptyMask, m) & eb & maskAt(shape, c, emptyMask, m) &
                         ~neighbourOf(shape, a, b, c, lastMask, m, 1) &
                         ~neighbourOf(shape, a, b, c, firstMask, m, -1);
      const Word full = maskAt(shape, a, fullMask, m) | fb | maskAt(shape, c, fullMask, m);
      setFull = full & valid;
      setEmpty = clear & ~full & valid;
      visit = valid & ~setFull & ~setEmpty;
    }
    if (measure) {
      Word skip = fb | eb;
      if (withBorder) {
        const Word lastBefore =
            (maskAt(shape, b, lastMask, m) << 1) | (maskAt(shape, b, lastMask, m - 1) >> 63);
        const Word firstAfter =
            (maskAt(shape, b, firstMask, m) >> 1) | (maskAt(shape, b, firstMask, m + 1) << 63);
        const Word inner =
            fb & maskAt(shape, a, fullMask, m) & maskAt(shape, c, fullMask, m) & lastBefore & firstAfter;
        skip = eb | inner;
      }
      visit |= valid & ~skip;
      sums.area += 64 * chunkWords * std::popcount(fb & ~visit);
    }
    Word newFull = setFull & ~visit;
    Word newEmpty = (setEmpty & ~visit) | ~valid;
    Word newFirst = newFull;
    Word newLast = newFull;
    if (out != nullptr) {
      // The stored row held another row: rewrite only the chunks that differ.
      fillChunks(*out, m, newFull & ~out->masks[fullMask * mw + m], allSet);
      fillChunks(*out, m, setEmpty & ~visit & ~out->masks[emptyMask * mw + m], 0);
    }
    for (Word left = visit; left != 0;) {
      const int i0 = std::countr_zero(left);
      const Word fromI0 = ~(left >> i0);
      const int n = fromI0 == 0 ? 64 : std::countr_zero(fromI0);
      const RunResult r =
          run(a.bits, b.bits, c.bits, out != nullptr ? out->bits : nullptr, (64 * m + i0) * chunkWords, n);
      sums.area += r.area;
      sums.border += r.border;
      newFull |= r.full << i0;
      newEmpty |= r.empty << i0;
      newFirst |= r.first << i0;
      newLast |= r.last << i0;
      left = n + i0 >= 64 ? 0 : left & ~((((Word{1} << n) - 1)) << i0);
    }
    if (out != nullptr) {
      out->masks[fullMask * mw + m] = newFull;
      out->masks[emptyMask * mw + m] = newEmpty;
      out->masks[firstMask * mw + m] = newFirst;
      out->masks[lastMask * mw + m] = newLast;
    }
  }
  if (out != nullptr) *out->span = findSpan(shape, *out);
  return sums;
}

}  // namespace kernels::dilation_rows
