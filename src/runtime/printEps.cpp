// glib names a member "signals", a word Qt defines away: its headers come before any of Qt.
#include <cairo-ps.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "runtime/printEps.h"

#include <QBuffer>
#include <QMenuBar>
#include <QPainter>
#include <QSvgGenerator>
#include <memory>

#include "runtime/Value.h"
#include "runtime/errorTexts.h"
#include "runtime/fileReplace.h"

namespace rt {

namespace {

// The window drawn by the painting code it uses on screen, into an SVG document: what the axes
// paint stays lines and text.
QByteArray windowAsSvg(QWidget* window) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(window->size());
  generator.setViewBox(QRect(QPoint(0, 0), window->size()));
  // Fonts sized in points come out as on the screen; the picture itself keeps the window's pixels.
  generator.setResolution(window->logicalDpiY());
  {
    QPainter painter(&generator);
    // The whole window is the picture: its background too, which also makes the picture's box the
    // window's, whatever is drawn at its edges.
    painter.fillRect(QRect(QPoint(0, 0), window->size()), window->palette().window());
    window->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    // A menu bar fills its empty part last, clipped around its titles on screen; the picture keeps no
    // clip, so the bar goes in as the screen shows it.
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
      if (bar->isVisible() && bar->window() == window)
        painter.drawPixmap(bar->mapTo(window, QPoint(0, 0)), bar->grab());
  }
  return buffer.data();
}

struct GObjectFree {
  void operator()(void* p) const { g_object_unref(p); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Writes the picture to `path`; the errors name `shownPath`, the file the user chose.
void writeEps(const QByteArray& svg, int width, int height, const std::string& path,
              const std::string& shownPath) {
  const auto failed = [&](const std::string& reason) {
    return RuntimeError(fileFailureText("Cannot write the EPS picture", shownPath, reason));
  };
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, GObjectFree> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.constData()), svg.size(), &error));
  if (!handle) {
    const std::string text = error != nullptr ? error->message : "unreadable picture";
    if (error != nullptr) g_error_free(error);
    throw failed(text);
  }
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(cairo_ps_surface_create(path.c_str(), width, height));
  cairo_ps_surface_restrict_to_level(surface.get(), CAIRO_PS_LEVEL_2);
  cairo_ps_surface_set_eps(surface.get(), 1);
  {
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
      const std::string text = error != nullptr ? error->message : "drawing failed";
      if (error != nullptr) g_error_free(error);
      throw failed(text);
    }
  }
  cairo_surface_finish(surface.get());
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw failed(cairo_status_to_string(cairo_surface_status(surface.get())));
}

}  // namespace

void printEps(QWidget* window, const std::string& path) {
  if (window == nullptr) throw RuntimeError("No window to print: the window is closed.");
  const QByteArray svg = windowAsSvg(window);
  const int width = window->width(), height = window->height();
  replaceFile(path, [&](const std::string& temporary) { writeEps(svg, width, height, temporary, path); });
}

}  // namespace rt
