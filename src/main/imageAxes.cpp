/*
 * Resolves a value to the axes it designates and puts an image into those axes, reusing the first
 * image object when there is one.
 */
#include "main/imageAxes.h"

#include "runtime/axes.h"
#include "runtime/errorTexts.h"
#include "runtime/handles.h"

namespace app {

rt::Axes* axesFrom(const rt::Value& handle) {
  auto* axes = handle.isHandle() ? rt::objectAs<rt::Axes>(handle.handle()) : nullptr;
  if (axes == nullptr) throw rt::RuntimeError(rt::notHandleOfText("an axes"));
  return axes;
}

void showImage(rt::Axes* axes, const rt::SharedImage& image) {
  for (const rt::Handle h : axes->children()) {
    rt::Item* item = axes->item(h);
    // Later image children keep their pixels.
    if (item != nullptr && item->kind == rt::ItemKind::Image) {
      item->cdata = image;
      axes->changed();
      return;
    }
  }
  axes->addImage(image);
}

}  // namespace app
