// glib names a member "signals", a word Qt defines away: its headers come before any of Qt.
#include <cairo-ps.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "runtime/printEps.h"

#include <QBuffer>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QSvgGenerator>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "runtime/Value.h"
#include "runtime/errorTexts.h"
#include "runtime/fileReplace.h"

namespace rt {

namespace {

// A widget's own painting, its children left out, as an SVG document of its size, by the painting code
// it uses on screen: what the axes paint stays lines and text.
QByteArray ownPainting(QWidget* widget, QWidget* window) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(widget->size());
  generator.setViewBox(QRect(QPoint(0, 0), widget->size()));
  // Fonts sized in points come out as on the screen; the picture itself keeps the window's pixels.
  generator.setResolution(window->logicalDpiY());
  {
    QPainter painter(&generator);
    if (widget == window) {
      // The whole window is the picture: its background too, which also makes the picture's box the
      // window's, whatever is drawn at its edges.
      painter.fillRect(QRect(QPoint(0, 0), window->size()), window->palette().window());
      window->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
      // A menu bar fills its empty part last, clipped around its titles on screen; the SVG keeps no clip
      // of a painting, so the bar goes in as the screen shows it.
      painter.drawPixmap(0, 0, bar->grab());
    } else {
      widget->render(&painter, QPoint(), QRegion(), QWidget::RenderFlags());
    }
  }
  return buffer.data();
}

// Where a widget's texts show: a text field scrolls a text longer than itself under its frame, and
// shows it within its contents; any other widget shows what it paints within itself.
QRect textArea(QWidget* widget) {
  auto* field = qobject_cast<QLineEdit*>(widget);
  if (field == nullptr) return widget->rect();
  QStyleOptionFrame frame;
  frame.initFrom(field);
  frame.rect = field->rect();
  frame.lineWidth =
      field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, field) : 0;
  frame.midLineWidth = 0;
  frame.state |= QStyle::State_Sunken;
  const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &frame, field);
  return contents.marginsRemoved(field->textMargins());
}

// The painting documents of QSvgGenerator nested into one: each widget's drawing inside an <svg> element
// of its place and size, which clips it there as the screen does (the generator writes no clip of its
// own), its children inside it, and the texts of a text field inside one more of its contents, drawn
// after its frame as on screen. The ids of each document are made the picture's own.
class PictureWriter {
 public:
  explicit PictureWriter(QWidget* window) : window_(window), out_(&svg_) {}

  QByteArray picture() {
    out_.writeStartDocument();
    out_.writeStartElement("svg");
    out_.writeAttribute("xmlns", "http://www.w3.org/2000/svg");
    out_.writeAttribute("xmlns:xlink", "http://www.w3.org/1999/xlink");
    out_.writeAttribute("version", "1.2");
    out_.writeAttribute("width", QString::number(window_->width()));
    out_.writeAttribute("height", QString::number(window_->height()));
    out_.writeAttribute("viewBox", QString("0 0 %1 %2").arg(window_->width()).arg(window_->height()));
    widget(window_);
    out_.writeEndElement();
    out_.writeEndDocument();
    return svg_;
  }

 private:
  enum class Part { all, allButTexts, texts };

  void viewport(const QRect& place, const QRect& view) {
    out_.writeStartElement("svg");
    out_.writeAttribute("x", QString::number(place.x()));
    out_.writeAttribute("y", QString::number(place.y()));
    out_.writeAttribute("width", QString::number(place.width()));
    out_.writeAttribute("height", QString::number(place.height()));
    out_.writeAttribute(
        "viewBox", QString("%1 %2 %3 %4").arg(view.x()).arg(view.y()).arg(view.width()).arg(view.height()));
    out_.writeAttribute("overflow", "hidden");
  }

  void widget(QWidget* w) {
    const QByteArray painting = ownPainting(w, window_);
    const QString prefix = QString("w%1-").arg(++documents_);
    viewport(w == window_ ? w->rect() : w->geometry(), w->rect());
    const QRect texts = textArea(w);
    if (texts == w->rect() || !painting.contains("<text")) {
      copy(painting, prefix, Part::all);
    } else {
      copy(painting, prefix, Part::allButTexts);
      viewport(texts, texts);
      copy(painting, prefix, Part::texts);
      out_.writeEndElement();
    }
    if (qobject_cast<QMenuBar*>(w) == nullptr) {
      // Painting may add objects to a widget (a style's animations) while its children are walked.
      std::vector<QPointer<QWidget>> children;
      for (QObject* child : w->children())
        if (auto* c = qobject_cast<QWidget*>(child)) children.emplace_back(c);
      for (const QPointer<QWidget>& c : children)
        if (c && !c->isWindow() && c->isVisible() && !c->rect().isEmpty()) widget(c);
    }
    out_.writeEndElement();
  }

  // id="x" becomes id="<prefix>x", and every reference #x, #<prefix>x.
  QString ownIds(const QString& name, const QString& value, const QString& prefix) const {
    if (name == "id") return prefix + value;
    QString v = value;
    v.replace("url(#", "url(#" + prefix);
    if (name == "xlink:href" && v.startsWith('#')) v.insert(1, prefix);
    return v;
  }

  // Copies the content of a generator's document: all of it, all but its <text> elements, or those alone
  // with the groups around them.
  void copy(const QByteArray& document, const QString& prefix, Part part) {
    QXmlStreamReader in(document);
    in.setNamespaceProcessing(false);
    int depth = 0;  // 1 inside the document's root
    while (!in.atEnd()) {
      switch (in.readNext()) {
        case QXmlStreamReader::StartElement: {
          const QString name = in.qualifiedName().toString();
          if (++depth == 1) continue;
          const bool text = name == "text";
          const bool skipped = name == "title" || name == "desc" || (part == Part::allButTexts && text) ||
                               (part == Part::texts && !text && name != "g");
          if (skipped) {
            in.skipCurrentElement();
            --depth;
            continue;
          }
          out_.writeStartElement(name);
          for (const QXmlStreamAttribute& a : in.attributes()) {
            const QString attribute = a.qualifiedName().toString();
            out_.writeAttribute(attribute, ownIds(attribute, a.value().toString(), prefix));
          }
          break;
        }
        case QXmlStreamReader::EndElement:
          if (depth-- > 1) out_.writeEndElement();
          break;
        case QXmlStreamReader::Characters:
          if (depth > 1 && !in.isWhitespace()) out_.writeCharacters(in.text().toString());
          break;
        default:
          break;
      }
    }
  }

  QWidget* window_;
  QByteArray svg_;
  QXmlStreamWriter out_;
  int documents_ = 0;
};

struct GObjectFree {
  void operator()(void* p) const { g_object_unref(p); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// The file a picture is written to: a write that fails keeps the system's reason, which cairo, which
// writes through it, would only call a write error.
struct EpsFile {
  std::FILE* file = nullptr;
  int error = 0;  // the reason of the first write or close that failed

  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<EpsFile*>(closure);
    if (out->error == 0 && std::fwrite(data, 1, length, out->file) != length)
      out->error = errno != 0 ? errno : EIO;
    return out->error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }
  // Closes the file, its buffer written; false when a write failed.
  bool close() {
    if (file != nullptr && std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    file = nullptr;
    return error == 0;
  }
  ~EpsFile() { close(); }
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
  EpsFile out{std::fopen(path.c_str(), "wb")};
  if (out.file == nullptr) throw failed(systemReason(errno));
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_ps_surface_create_for_stream(&EpsFile::write, &out, width, height));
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
  errno = 0;
  cairo_surface_finish(surface.get());
  const cairo_status_t status = cairo_surface_status(surface.get());
  // cairo keeps a page in a temporary file of its own before it writes it here: a write to that file
  // that failed leaves only errno.
  const int lastSystemError = errno;
  if (!out.close()) throw failed(systemReason(out.error));
  if (status == CAIRO_STATUS_WRITE_ERROR)
    throw failed(lastSystemError != 0 ? systemReason(lastSystemError)
                                      : "not all of the picture could be written");
  if (status == CAIRO_STATUS_NO_MEMORY) throw failed("there is not enough memory to draw the picture");
  if (status != CAIRO_STATUS_SUCCESS) throw failed("the picture could not be drawn");
}

}  // namespace

void printEps(QWidget* window, const std::string& path) {
  if (window == nullptr) throw RuntimeError("No window to print: the window is closed.");
  const QByteArray svg = PictureWriter(window).picture();
  const int width = window->width(), height = window->height();
  replaceFile(path, [&](const std::string& temporary) { writeEps(svg, width, height, temporary, path); });
}

}  // namespace rt
