#include "files/objectImage.h"

#include <algorithm>
#include <stdexcept>

#include "kernels/borderValues.h"
#include "kernels/borders.h"
#include "main/AppState.h"
#include "runtime/modules.h"
#include "view/view.h"

namespace files {

namespace {

// The document's pixels that IMGDILAT's positions read: IMGDILAT's pixel (c, r) is the source's pixel
// (c - margin, r - margin).
struct DilatedSource {
  rt::Image8 source;
  int margin = 0;
};

DilatedSource sourceUnderDilated() {
  const app::AppState& s = app::state();
  const auto rows = static_cast<int>(s.IMG.rows()), cols = static_cast<int>(s.IMG.cols());
  // An open analysis greys the object pixels outside its selection: only the selection is its source.
  view::PixelRect part{0, rows - 1, 0, cols - 1};
  if (s.ATTR && s.ATTR->select) part = view::selectedPixels(*s.ATTR->select, rows, cols);
  const int partRows = part.row1 - part.row0 + 1, partCols = part.col1 - part.col0 + 1;
  if (!s.ATTR || !s.ATTR->dilation) {
    const Eigen::Index excess = s.IMGDILAT.rows() - partRows;
    if (excess < 0 || excess % 2 != 0)
      throw rt::RuntimeError(
          "The dilated image does not frame the source image with an equal margin above and below.");
    return {s.IMG.block(part.row0, part.col0, partRows, partCols), static_cast<int>(excess / 2)};
  }
  // IMGDILAT's pixel (c, r) is the part's pixel (c + dx, r + dy). The kernel takes one margin for both
  // axes, so the source starts where that margin puts IMGDILAT's pixel (1, 1).
  const app::PixelOffset o = s.ATTR->dilation->offset;
  const int dx = o.x - part.col0, dy = o.y - part.row0;
  const int margin = std::max({0, -dx, -dy});
  const int col0 = dx + margin, row0 = dy + margin;
  const int sourceRows = std::max(0, partRows - row0), sourceCols = std::max(0, partCols - col0);
  if (sourceRows == 0 || sourceCols == 0) return {rt::Image8(0, 0), margin};
  return {s.IMG.block(part.row0 + row0, part.col0 + col0, sourceRows, sourceCols), margin};
}

}  // namespace

rt::Image8 objectImage(const kernels::BorderPoints& ptLim, const kernels::ObjectRecord& object, std::int32_t num,
                       bool fromSource) {
  try {
    if (!fromSource) return kernels::objectImage(ptLim, object, num, app::state().IMGDILAT, 0);
    const DilatedSource d = sourceUnderDilated();
    return kernels::objectImage(ptLim, object, num, d.source, d.margin);
  } catch (const std::invalid_argument& e) {
    throw rt::RuntimeError(e.what());
  }
}

rt::Image8 getImgObj(const rt::Value& ptLim, const rt::Value& obj, double num, double orig) {
  const auto columns = static_cast<kernels::Count>(app::state().IMGDILAT.cols());
  kernels::BorderPoints points;
  kernels::ObjectRecord object;
  std::int32_t n = 0;
  try {
    points = kernels::borderPointsFrom(ptLim, columns, "getImgObj");
    object = kernels::objectFrom(obj, columns, "getImgObj");
    n = kernels::objectNumber(num, "getImgObj");
  } catch (const std::invalid_argument& e) {
    throw rt::RuntimeError(e.what());
  }
  return objectImage(points, object, n, orig != 0);
}

}  // namespace files
