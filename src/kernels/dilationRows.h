// dilationRows.h — one row of a 3x3 dilation step on packed rows, with the area and border of a row,
// skipping the stretches that are all set or all clear.
//
// Method: a row is cut into chunks of four words (256 pixels). Beside its words each row keeps four bit
//   masks over its chunks: all set, all clear, first pixel set, last pixel set. A chunk of the dilated
//   row is all set when the chunk above, on or below it is all set, and all clear when those three are
//   clear and their neighbouring chunks have no pixel on the shared edge; only the other chunks are
//   computed, four words at a time (AVX2 where the processor has it, chosen at run time). The area and
//   border of a row skip the same way: a full chunk counts 256 pixels, and no border when the chunks
//   above and below it are full and the pixels beside it are set. A row whose set is one run of columns
//   (or none) is also kept as that run: when the three rows are runs whose union, one column wider on
//   each side, is one run, that is the dilated row, written only where it differs from the row the store
//   held before, and the area and border come from the run ends. Dilated maps soon consist of such rows, so
//   most steps of a long dilation cost a few operations per row.
// Choices: the masks are exact for the rows this file writes or scans, so a chunk written once need not
//   be written again while it stays as it is: a row store reused for a later row rewrites only the chunks
//   that change. Border pixels are those with a 4-neighbour outside the set, as in dilation.h.
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/common.h"

namespace kernels::dilation_rows {

constexpr Count chunkWords = 4;

// How rows of `canvasWords` words are laid out in a row store.
struct RowShape {
  explicit RowShape(Count canvasWords);

  Count words;      // words of a canvas row
  Count chunks;     // chunks of four words covering them
  Count maskWords;  // 64-bit words of each mask
  Count stride;     // words from one stored row to the next: the chunks and a guard chunk either side
};

// The set of a row as one run of canvas columns [first, last] (none when first > last), when it is.
struct Span {
  bool isRun = true;
  Count first = 0;
  Count last = -1;
};

// One stored row. bits[k] is word k of the canvas row; bits[-1] and bits[4 * chunks] are always 0.
struct Row {
  std::uint64_t* bits;
  std::uint64_t* masks;  // maskWords each: all set, all clear, first pixel set, last pixel set
  Span* span;
};

// Rows that start clear, each with its masks.
class RowStore {
 public:
  RowStore(const RowShape& shape, Count rows);
  const Row& row(Count i) const { return rows_[static_cast<std::size_t>(i)]; }

 private:
  RowShape shape_;
  std::vector<std::uint64_t> words_;
  std::vector<std::uint64_t> masks_;
  std::vector<Span> spans_;
  std::vector<Row> rows_;
};

// Sets the masks and span of a row whose first shape.words words were just written (the rest being 0).
void scanRow(const RowShape& shape, const Row& row);
// Clears a row's words and masks.
void clearRow(const RowShape& shape, const Row& row);

struct RowSums {
  Count area = 0;
  Count border = 0;
  RowSums& operator+=(const RowSums& o) {
    area += o.area;
    border += o.border;
    return *this;
  }
};

// Words [k0, k1] of the 3x3 dilation of the rows a, b, c at b's place, reading the words beside them,
// without masks: for single steps on whole canvases.
void dilateWords(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* c, std::uint64_t* out,
                 Count k0, Count k1);

// Writes into `out` (unless null) the 3x3 dilation of the rows a (above), b, c (below) at b's place;
// when `measure`, returns the object pixels of b and, when `withBorder`, its border pixels.
RowSums dilateRow(const RowShape& shape, const Row& a, const Row& b, const Row& c, const Row* out,
                  bool measure, bool withBorder);

}  // namespace kernels::dilation_rows
