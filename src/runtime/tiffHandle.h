// tiffHandle.h — a TIFF file open through libtiff, whose messages are kept instead of going to stderr.
#pragma once

#include <tiffio.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/Value.h"
#include "runtime/errorTexts.h"
// libtiff's messages in words, for the errors kept here and for what its calls write into a caller's buffer.
#include "runtime/tiffMessages.h"

namespace rt {

class TiffHandle {
 public:
  // `largestAllocation`: the most libtiff may allocate at once for this file, in bytes (0: no bound of
  // ours), so that a small damaged file cannot make it take the machine's memory.
  TiffHandle(const std::string& path, const char* mode, std::int64_t largestAllocation = 0)
      : writing_(mode[0] != 'r') {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffHandle::onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffHandle::onWarning, this);
    if (largestAllocation > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(options, largestAllocation);
    tiff_ = TIFFOpenExt(path.c_str(), mode, options);
    TIFFOpenOptionsFree(options);  // the handle copied what it needs
    // A file that opens was read whole enough: what libtiff found wrong on the way (a tag of an
    // unknown type, say) is not the reason of a later failure.
    if (tiff_ != nullptr)
      error_.clear();
    else if (error_.empty())
      error_ = silentFailure(path);
  }
  ~TiffHandle() {
    if (tiff_ != nullptr) TIFFClose(tiff_);
  }
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;

  TIFF* get() const { return tiff_; }
  // The reason of libtiff's first error since the file opened or since `clearError`, in this program's
  // words (tiffMessages.h), "" when it gave none: cleared before a call, the reason of that call's
  // failure.
  const std::string& error() const { return error_; }
  void clearError() { error_.clear(); }

  // Closes the file, writing what libtiff still holds; false when that failed.
  bool close() {
    const bool flushed = TIFFFlush(tiff_) == 1;
    TIFFClose(tiff_);
    tiff_ = nullptr;
    return flushed && error_.empty();
  }

 private:
  // Keep the reason of libtiff's first error since the last clear (in the words of tiffMessages.h, and of
  // jpegMessages.h for libjpeg's, which libtiff passes on), and, in its place, the first warning of a
  // codec that made up pixels the stream did not hold, or left them as the buffer held them: the table of
  // every decoder's warnings is in tiffHandle.cpp.
  static int onError(TIFF*, void* user, const char* module, const char* format, va_list args);
  static int onWarning(TIFF*, void* user, const char* module, const char* format, va_list args);

  // libtiff opens no file whose header places its first directory at offset 0, a file of no image, and
  // says nothing of it: the reason of a failure it gave none.
  static std::string silentFailure(const std::string& path) {
    QFile file(QString::fromStdString(path));
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(16) : QByteArray();
    const bool little = head.startsWith("II");
    // The offset: 4 bytes from byte 4 in a classic TIFF (version 42), 8 bytes from byte 8 in a BigTIFF.
    const auto number = [&](int at, int size) {
      std::uint64_t v = 0;
      for (int i = 0; i < size; ++i)
        v = v << 8 | static_cast<std::uint8_t>(head[little ? at + size - 1 - i : at + i]);
      return v;
    };
    if (head.size() >= 8 && (little || head.startsWith("MM"))) {
      const std::uint64_t version = number(2, 2);
      if ((version == 42 && number(4, 4) == 0) || (version == 43 && head.size() >= 16 && number(8, 8) == 0))
        return "the file holds no image: its first directory is at offset 0";
    }
    return "the file holds no image that can be read";
  }

  bool writing_ = false;
  std::string error_;
  TIFF* tiff_ = nullptr;
};

// What a warning of a decoder tells of the pixels it gave.
enum class WarningKind {
  // Pixels made up (grey for libjpeg, white rows for the fax decoders) or left as the buffer held them
  // (the rows of an earlier strip): the read is refused.
  madeUp,
  // Nothing made up: the pixels are the stream's, the warning is of a tag the library corrected, of bytes
  // it skipped between markers, or of what it dropped past the strip's end.
  nothingMadeUp,
  // libjpeg's data ran out before the end marker: pixels made up unless every block was decoded.
  atTheEnd,
  // libjpeg met a restart marker out of place: pixels made up unless it discarded the marker alone.
  byRecovery,
};

struct JpegWarningRule {
  WarningKind kind;
  const char* reason;  // in words, for a refusal
};

// The rule of the decoders' warning table (tiffHandle.cpp) for a warning of libjpeg (module "JPEGLib"),
// or of libtiff's JPEG codec (module "JPEGPreDecode"), that a decoder of JPEG strips of its own hears.
JpegWarningRule jpegWarningRule(const char* module, const char* text);

// libtiff starts its messages with the name of the file it worked on: `fileName`, which may be a copy.
[[noreturn]] inline void failTiff(const std::string& what, const std::string& path, std::string detail,
                                  const std::string& fileName) {
  if (detail.starts_with(fileName + ": ")) detail.erase(0, fileName.size() + 2);
  throw RuntimeError(fileFailureText(what, path, detail));
}

[[noreturn]] inline void failTiff(const std::string& what, const std::string& path,
                                  const std::string& detail = "") {
  failTiff(what, path, detail, path);
}

// An image whose pixels, where its header places them, run past the end of the file is truncated:
// said before libtiff reads ahead into bytes that are not there, or cuts them into strips, and in
// words rather than as the count of bytes libtiff would have read. Uncompressed pixels are counted by
// the rows of each strip of each plane, compressed ones by the byte counts the file gives.
void checkUncompressedExtent(TiffHandle& file, const std::string& path, const std::string& what);

// The description as the file holds it: Latin-1, one byte per character, when every character has a
// Latin-1 code, so that "Résolution" is 10 characters to a reader of bytes and of Latin-1 alike.
inline QByteArray encodeDescription(const std::string& description) {
  const QString text = QString::fromUtf8(description);
  for (const QChar c : text)
    if (c.unicode() > 0xff) return QByteArray::fromStdString(description);
  return text.toLatin1();
}

// A description as UTF-8: the bytes themselves when they are UTF-8, else read as Latin-1.
inline std::string decodeDescription(const char* bytes) {
  const QByteArray raw(bytes);
  if (QByteArrayView(raw).isValidUtf8()) return raw.toStdString();
  return QString::fromLatin1(raw).toUtf8().toStdString();
}

}  // namespace rt
