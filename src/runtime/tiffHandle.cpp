#include "runtime/tiffHandle.h"

#include <cstdio>
#include <cstring>

namespace rt {

namespace {

std::string formatted(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

// Codecs that only warn of a stream that does not hold its pixels, and make up the rest (grey for
// libjpeg, white rows for the fax decoders): for a reader of the file's pixels these are errors.
struct DataWarning {
  const char* module;  // the start of the name of the module that warns
  const char* start;   // the start of its message
  const char* reason;
};
constexpr DataWarning dataWarnings[] = {
    {"JPEGLib", "Premature end of JPEG file", "the JPEG data of a strip or tile ends before its pixels"},
    {"Fax", "Premature EOF", "the fax data of a strip or tile ends before its pixels"},
    {"Fax", "Premature EOL", "the fax data of a row ends before its pixels"},
    {"Fax", "Line length mismatch", "the fax data of a row does not give it its pixels"},
};

bool startsWith(const char* text, const char* start) {
  return std::strncmp(text, start, std::strlen(start)) == 0;
}

}  // namespace

int TiffHandle::onError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* error = static_cast<std::string*>(user);
  if (error->empty()) *error = formatted(format, args);
  return 1;
}

int TiffHandle::onWarning(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* error = static_cast<std::string*>(user);
  if (module == nullptr || !error->empty()) return 1;
  const std::string text = formatted(format, args);
  for (const DataWarning& w : dataWarnings)
    if (startsWith(module, w.module) && startsWith(text.c_str(), w.start)) {
      *error = w.reason;
      break;
    }
  return 1;
}

}  // namespace rt
