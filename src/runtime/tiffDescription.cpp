#include "runtime/tiffDescription.h"

#include <tiffio.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <cstdarg>
#include <cstdio>

#include "runtime/Value.h"
#include "runtime/fileReplace.h"

namespace rt {

namespace {

// A TIFF file open through libtiff; libtiff's messages are kept here instead of going to stderr.
class TiffHandle {
 public:
  TiffHandle(const std::string& path, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffHandle::onError, &error_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffHandle::onWarning, nullptr);
    tiff_ = TIFFOpenExt(path.c_str(), mode, options);
    TIFFOpenOptionsFree(options);  // the handle copied what it needs
  }
  ~TiffHandle() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
  }
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;

  TIFF* get() const { return tiff_; }
  // libtiff's first error message, "" when it gave none.
  const std::string& error() const { return error_; }

  // Closes the file, writing what libtiff still holds; false when that failed.
  bool close() {
    const bool flushed = TIFFFlush(tiff_) == 1;
    TIFFClose(tiff_);
    tiff_ = nullptr;
    return flushed && error_.empty();
  }

 private:
  static int onError(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* error = static_cast<std::string*>(user);
    if (error->empty()) {
      char text[512];
      std::vsnprintf(text, sizeof text, format, args);
      *error = text;
    }
    return 1;
  }
  static int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

  std::string error_;
  TIFF* tiff_ = nullptr;
};

// libtiff starts its messages with the name of the file it worked on: `fileName`, which may be a copy.
[[noreturn]] void fail(const std::string& what, const std::string& path, std::string detail,
                       const std::string& fileName) {
  if (detail.starts_with(fileName + ": ")) detail.erase(0, fileName.size() + 2);
  throw RuntimeError(what + " \"" + path + "\"" + (detail.empty() ? "." : ": " + detail));
}

[[noreturn]] void fail(const std::string& what, const std::string& path, const std::string& detail = "") {
  fail(what, path, detail, path);
}

// The description as the file holds it: Latin-1, one byte per character, when every character has a
// Latin-1 code, so that "Résolution" is 10 characters to a reader of bytes and of Latin-1 alike.
QByteArray encodeDescription(const std::string& description) {
  const QString text = QString::fromUtf8(description);
  for (const QChar c : text)
    if (c.unicode() > 0xff) return QByteArray::fromStdString(description);
  return text.toLatin1();
}

void copyFile(const std::string& from, const std::string& to) {
  QFile source(QString::fromStdString(from));
  QFile copy(QString::fromStdString(to));
  if (!source.open(QIODevice::ReadOnly)) fail("Cannot read the file", from);
  if (!copy.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("Cannot write the file", to);
  constexpr qint64 chunk = qint64(1) << 20;
  while (!source.atEnd()) {
    const QByteArray bytes = source.read(chunk);
    if (bytes.isEmpty() || copy.write(bytes) != bytes.size()) fail("Cannot copy the file", from);
  }
  if (!copy.flush()) fail("Cannot write the file", to);
}

}  // namespace

void rewriteImageDescription(const std::string& path, const std::string& description) {
  {
    // Read first: a file that is not a TIFF is reported as such, not as a failed write.
    TiffHandle original(path, "r");
    if (original.get() == nullptr) fail("Cannot read the TIFF image", path, original.error());
  }
  const QByteArray encoded = encodeDescription(description);
  replaceFile(path, [&](const std::string& temporaryPath) {
    copyFile(path, temporaryPath);
    // In place on the copy: only the first directory is written again (at the end of the file), so
    // pixels, colour map, compression, further images and unknown tags stay byte for byte.
    TiffHandle copy(temporaryPath, "r+");
    if (copy.get() == nullptr) fail("Cannot write the TIFF image", path, copy.error(), temporaryPath);
    if (TIFFSetField(copy.get(), TIFFTAG_IMAGEDESCRIPTION, encoded.constData()) != 1 ||
        TIFFRewriteDirectory(copy.get()) != 1 || !copy.close())
      fail("Cannot write the TIFF image", path, copy.error(), temporaryPath);
  });
}

std::optional<std::string> readImageDescription(const std::string& path) {
  TiffHandle file(path, "r");
  if (file.get() == nullptr) fail("Cannot read the TIFF image", path, file.error());
  char* text = nullptr;
  if (TIFFGetField(file.get(), TIFFTAG_IMAGEDESCRIPTION, &text) != 1 || text == nullptr) return std::nullopt;
  const QByteArray bytes(text);
  if (QByteArrayView(bytes).isValidUtf8()) return bytes.toStdString();
  return QString::fromLatin1(bytes).toUtf8().toStdString();
}

}  // namespace rt
