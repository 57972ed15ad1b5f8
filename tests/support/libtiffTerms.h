// libtiffTerms.h — words of libtiff's own messages that none of this program's reasons holds: its
// hexadecimal numbers, its terms ("scanline", "strile", "IFD"), its ways of saying a failure ("Sorry",
// "Can not", "Bogus", "Sanity check", "not supported"), its quotes around a tag's name, the names of its
// functions and of JPEG's markers.
#pragma once

#include <string_view>

namespace testing_support {

// The order of the list matters, because libtiffTermIn reports the first listed term it finds. For
// example, "zlib" comes before "lib", so text holding "zlib" reports "zlib" rather than the
// shorter term inside it. Matching is case-sensitive. "rror" catches both "Error" and "error",
// while "Invalid" would not match "invalid". Short entries such as "0x", "()", "%", the double
// quote and the newline match anywhere in the text. So a reason that quotes a name or spans two
// lines counts as holding a libtiff term.
inline constexpr std::string_view libtiffTerms[] = {"0x",
                                                    "scanline",
                                                    "IFD",
                                                    "strile",
                                                    "Sorry",
                                                    "Bits/",
                                                    "Samples/",
                                                    "bitspersample",
                                                    "td_",
                                                    "()",
                                                    "%",
                                                    "rror",
                                                    "Can not",
                                                    "Cannot",
                                                    "can't",
                                                    "Decode",
                                                    "LZW table",
                                                    "Using code",
                                                    "code word",
                                                    "EOI",
                                                    "Bogus",
                                                    "Corrupt",
                                                    "Sanity",
                                                    "Bad ",
                                                    "Invalid",
                                                    "Incorrect",
                                                    "Incompatible",
                                                    "Unknown",
                                                    "Unexpected",
                                                    "Unsupported",
                                                    "Unhandled",
                                                    "Unable",
                                                    "Uncompressed",
                                                    "Missing",
                                                    "Multistrip",
                                                    "Wrong",
                                                    "Not enough",
                                                    "not supported",
                                                    "JPEG compressed",
                                                    "driver",
                                                    "ZLib",
                                                    "zlib",
                                                    "lib",
                                                    "MDI",
                                                    "SOS",
                                                    "SOF",
                                                    "DQT",
                                                    "DHT",
                                                    "DRI",
                                                    "routine",
                                                    "field",
                                                    "(x ",
                                                    "\"",
                                                    "\n",
                                                    "Tag "};

// The first of libtiff's terms that `text` holds, "" when it holds none.
inline std::string_view libtiffTermIn(std::string_view text) {
  // The scan follows the list's order, not the position of the term in the text. For "Sorry, IFD
  // 3", the result is "IFD", because "IFD" is listed before "Sorry" even though it appears later
  // in the text.
  for (const std::string_view term : libtiffTerms)
    if (text.find(term) != std::string_view::npos) return term;
  // With no term found, the result is an empty view, so a test can check empty() on it and print
  // the term when there is one.
  return {};
}

}  // namespace testing_support
