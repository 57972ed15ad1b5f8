#include "files/objectImage.h"

#include <stdexcept>

#include "kernels/borderValues.h"
#include "kernels/borders.h"
#include "main/AppState.h"
#include "runtime/modules.h"
#include "view/view.h"

namespace files {

rt::Image8 getImgObj(const rt::Value& ptLim, const rt::Value& obj, double num, double orig) {
  const app::AppState& s = app::state();
  rt::Image8 source = s.IMGDILAT;
  int margin = 0;
  if (orig != 0) {
    // The dilation ran on the selection kept in ATTR.select: the source is that part of IMG.
    source = s.IMG;
    if (s.ATTR && s.ATTR->select) {
      const view::PixelRect r = view::selectedPixels(*s.ATTR->select, static_cast<int>(s.IMG.rows()),
                                                     static_cast<int>(s.IMG.cols()));
      source = s.IMG.block(r.row0, r.col0, r.row1 - r.row0 + 1, r.col1 - r.col0 + 1);
    }
    const Eigen::Index excess = s.IMGDILAT.rows() - source.rows();
    if (excess < 0 || excess % 2 != 0) throw rt::RuntimeError(rt::indexErrorText());
    margin = static_cast<int>(excess / 2);
  }
  try {
    const auto columns = static_cast<kernels::Count>(s.IMGDILAT.cols());
    return kernels::objectImage(kernels::borderPointsFrom(ptLim, columns, "getImgObj"),
                                kernels::objectFrom(obj, columns, "getImgObj"),
                                kernels::objectNumber(num, "getImgObj"), source, margin);
  } catch (const std::invalid_argument& e) {
    throw rt::RuntimeError(e.what());
  }
}

}  // namespace files
