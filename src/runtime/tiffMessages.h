// tiffMessages.h — libtiff's errors in this program's words: the reason a TIFF file cannot be read or
// written, for a refusal.
#pragma once

#include <tiffio.h>

#include <cstdarg>
#include <span>
#include <string>
#include <string_view>

namespace rt {

// What a row of the table does with the error it matches.
enum class TiffErrorUse {
  words,         // the row's words are the reason
  goesOn,        // libtiff leaves the tag out and goes on: no reason, a later error may give one
  libjpeg,       // libjpeg's own message, passed on by libtiff: in the words of jpegMessages.h
  deflateStop,   // zlib stopped without a message: the reason is found in the stream (tiffDeflate.h)
  colourLayout,  // the colour conversion has no way to turn these samples: the layout said in words
};

// One row for each error of libtiff that a damaged or unusual file can raise, grouped where the words
// are the same. In the words, "$0" .. "$9" stand for libtiff's arguments in order (a number in
// decimal, a name as it is), "$n0" for a strip's or tile's number (counted from 0) as an ordinal
// ("3rd"), "$b0" for a count of bytes needed in round figures (rounded up), "$l0" for a limit of bytes
// (rounded down), "$do" for "read" or "write".
struct TiffErrorWords {
  const char* module;  // the start of the name of the module that raises it; "" for any
  const char* start;   // the start of its format (of its message, for the colour conversion's)
  const char* words;   // the reason
  TiffErrorUse use = TiffErrorUse::words;
  const char* holding = nullptr;  // when set, the row is only for a message that holds this
};

// The table, in the order it is searched: the first row that matches gives the reason.
std::span<const TiffErrorWords> tiffErrorTable();

// The row of libtiff's error `format` of `module`, whose message is `message`; nullptr when none is.
const TiffErrorWords* tiffErrorRow(const char* module, const char* format, std::string_view message);

// `words` with libtiff's `arguments` in place, as the table's rows have them ("$do": "read", or "write"
// when `writing`).
std::string tiffWordsFilledIn(std::string_view words, std::span<const std::string> arguments,
                              bool writing = false);

// The reason, in words and without libtiff's own terms, for libtiff's error `format` raised by
// `module` with `args` while `tif` was read or written; "" when libtiff goes on after it. An error
// the table does not know still gives a plain sentence, of reading or of `writing`.
std::string tiffErrorReason(TIFF* tif, const char* module, const char* format, va_list args, bool writing);

// The reason for the message libtiff's colour conversion (TIFFRGBAImageOK, TIFFRGBAImageBegin) wrote
// when it refused the image of `tif`.
std::string tiffColourRefusalReason(TIFF* tif, std::string_view message);

}  // namespace rt
