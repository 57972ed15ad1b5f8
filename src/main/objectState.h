// objectState.h — the objects of a transcribed dilated image, as the transcription keeps them in ATTR.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "kernels/transcription.h"  // BorderPoint (16 bytes a record), ObjectRecord

namespace app {

// The border point lists, read as the kernel gives them and shared with what is drawn of them: the dots
// of an inspection stay in the view while a new transcription may replace the lists.
class SharedBorderPoints {
 public:
  SharedBorderPoints() : rows_(std::make_shared<const kernels::BorderPoints>()) {}
  SharedBorderPoints(kernels::BorderPoints rows)  // NOLINT(google-explicit-constructor): kept as given
      : rows_(std::make_shared<const kernels::BorderPoints>(std::move(rows))) {}

  operator const kernels::BorderPoints&() const { return *rows_; }  // NOLINT(google-explicit-constructor)
  const kernels::BorderPoints& rows() const { return *rows_; }
  const std::shared_ptr<const kernels::BorderPoints>& shared() const { return rows_; }

  std::size_t size() const { return rows_->size(); }
  bool empty() const { return rows_->empty(); }
  const std::vector<kernels::BorderPoint>& operator[](std::size_t y) const { return (*rows_)[y]; }
  auto begin() const { return rows_->begin(); }
  auto end() const { return rows_->end(); }

 private:
  std::shared_ptr<const kernels::BorderPoints> rows_;
};

// ptLim and obj as the transcription kernel gives them: positions are 1-based pixels of IMGDILAT, object
// n is obj[n - 1]. They describe the image of the last transcription until a new one replaces them.
struct ObjectAttr {
  SharedBorderPoints ptLim;                // one list per row of IMGDILAT, each by decreasing x
  std::vector<kernels::ObjectRecord> obj;  // the clusters and gaps, parents before their children
};

}  // namespace app
