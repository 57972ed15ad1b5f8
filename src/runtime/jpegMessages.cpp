#include "runtime/jpegMessages.h"

// libjpeg's header needs the size types before it.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <cctype>
#include <cstdlib>

namespace rt {

namespace {

// One row for each fatal error of libjpeg's catalogue (jerror.h) that a damaged stream can raise while a
// decoder reads it. In the words, "$data" stands for what the stream is to the reader, "$0" and "$1" for
// libjpeg's first and second number, written in decimal; no number is given where it is a marker's or a
// byte's code.
struct ErrorWords {
  int code;
  const char* words;
};

constexpr const char* cannotBeDecoded = "$data cannot be decoded";
constexpr const char* noMemory = "there is not enough memory to decode $data";

constexpr ErrorWords errorWords[] = {
    // Markers, and the order they come in.
    {JERR_NO_SOI, "$data does not start as JPEG data does"},
    {JERR_SOI_DUPLICATE, "$data has a second start marker"},
    {JERR_BAD_LENGTH, "$data has a marker whose length is wrong"},
    {JERR_UNKNOWN_MARKER, "$data holds a marker of a kind that is not read"},
    {JERR_SOS_NO_SOF, "$data starts a scan before it declares its frame"},
    {JERR_SOF_DUPLICATE, "$data declares its frame twice"},
    {JERR_SOF_NO_SOS, "$data declares a frame but no scan of it"},
    {JERR_NO_IMAGE, "$data holds no image"},
    {JERR_INPUT_EMPTY, "$data is empty"},
    {JERR_INPUT_EOF, "$data ends before its pixels"},
    // A single scan that gave every component, then another.
    {JERR_EOI_EXPECTED, "$data has another scan after the one that holds its whole frame"},
    // The frame.
    {JERR_SOF_UNSUPPORTED, "$data is lossless or hierarchical JPEG, which is not decoded"},
    {JERR_ARITH_NOTIMPL, "$data is arithmetic coded, which the JPEG library of this system does not decode"},
    {JERR_NOT_COMPILED, "$data is coded in a way the JPEG library of this system was built without"},
    {JERR_NOTIMPL, "$data asks for ways of coding that are not decoded together"},
    {JERR_BAD_PRECISION, "$data holds samples of $0 bits, which are not decoded"},
    {JERR_EMPTY_IMAGE, "$data declares a frame without pixels"},
    {JERR_IMAGE_TOO_BIG, "$data declares a frame of more than $0 pixels a side, the most that is decoded"},
    {JERR_WIDTH_OVERFLOW, "$data declares a frame too wide to decode"},
    {JERR_COMPONENT_COUNT, "$data holds $0 components where at most $1 are decoded"},
    {JERR_BAD_SAMPLING, "$data declares sampling factors out of range"},
    {JERR_FRACT_SAMPLE_NOTIMPL, "$data samples its components in proportions that are not decoded"},
    {JERR_BAD_J_COLORSPACE, "$data declares colours that its components do not hold"},
    // Tables.
    {JERR_DQT_INDEX, "$data defines quantization table $0, where tables are numbered 0 to 3"},
    {JERR_NO_QUANT_TABLE, "$data uses quantization table $0, which is not defined"},
    {JERR_DHT_INDEX, "$data defines a Huffman table of a number that does not exist"},
    {JERR_BAD_HUFF_TABLE, "$data holds a bad Huffman table"},
    {JERR_NO_HUFF_TABLE, "a scan of $data uses Huffman table $0, which is not defined"},
    {JERR_DAC_INDEX, "$data sets arithmetic coding conditions for a table that does not exist"},
    {JERR_DAC_VALUE, "$data sets arithmetic coding conditions out of range"},
    {JERR_NO_ARITH_TABLE, "a scan of $data uses arithmetic coding table $0, which does not exist"},
    // Scans.
    {JERR_BAD_COMPONENT_ID, "a scan of $data names component $0, which its frame does not have"},
    {JERR_BAD_MCU_SIZE, "a scan of $data holds more blocks in each unit than a scan may"},
    {JERR_BAD_PROGRESSION, "a scan of $data has progression parameters that are not valid"},
    {JERR_BAD_DCT_COEF, "$data holds a coefficient out of range"},
    // The memory libjpeg could not have, or the temporary files it keeps instead.
    {JERR_OUT_OF_MEMORY, noMemory},
    {JERR_NO_BACKING_STORE, noMemory},
    {JERR_TFILE_CREATE, noMemory},
    {JERR_TFILE_READ, noMemory},
    {JERR_TFILE_SEEK, noMemory},
    {JERR_TFILE_WRITE, noMemory},
    {JERR_EMS_READ, noMemory},
    {JERR_EMS_WRITE, noMemory},
    {JERR_XMS_READ, noMemory},
    {JERR_XMS_WRITE, noMemory},
    // Every other code is raised by a library misused or misbuilt, by its encoder, or is no error: each
    // gives `cannotBeDecoded`.
};

// `words` with "$data" and "$0" .. "$7" in place.
std::string filledIn(std::string_view words, std::span<const int, 8> numbers, std::string_view data) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words.substr(i, 5) == "$data") {
      text += data;
      i += 4;
    } else if (words[i] == '$' && i + 1 < words.size() && words[i + 1] >= '0' && words[i + 1] <= '7') {
      text += std::to_string(numbers[static_cast<std::size_t>(words[i + 1] - '0')]);
      ++i;
    } else {
      text += words[i];
    }
  }
  return text;
}

// Whether `message` is what libjpeg's formatter makes of `format` (a printf format of its catalogue),
// the numbers it holds then in `numbers`, in order.
bool matches(std::string_view message, const char* format, int (&numbers)[8]) {
  std::size_t at = 0, count = 0;
  for (const char* f = format; *f != '\0';) {
    if (*f != '%' || f[1] == '%') {
      if (at >= message.size() || message[at] != *f) return false;
      ++at;
      f += *f == '%' ? 2 : 1;
      continue;
    }
    ++f;
    while (std::isdigit(static_cast<unsigned char>(*f)) != 0)  // a width: numbers padded with spaces
      ++f;
    if (*f == 'l') ++f;
    const char conversion = *f++;
    if (conversion == 's') {
      // A name: what is left of the message, up to the format's next character.
      const std::size_t end = *f == '\0' ? message.size() : message.find(*f, at);
      if (end == std::string_view::npos) return false;
      at = end;
      continue;
    }
    if (conversion == 'c') {
      if (at++ >= message.size()) return false;
      continue;
    }
    while (at < message.size() && message[at] == ' ')
      ++at;
    const std::string rest(message.substr(at));
    char* end = nullptr;
    const long value = std::strtol(rest.c_str(), &end, conversion == 'x' ? 16 : 10);
    if (end == rest.c_str()) return false;
    if (count < 8) numbers[count++] = static_cast<int>(value);
    at += static_cast<std::size_t>(end - rest.c_str());
  }
  return at == message.size();
}

}  // namespace

std::string jpegErrorReason(int code, std::span<const int, 8> numbers, std::string_view data) {
  for (const ErrorWords& e : errorWords)
    if (e.code == code) return filledIn(e.words, numbers, data);
  return filledIn(cannotBeDecoded, numbers, data);
}

std::string jpegErrorReasonOfMessage(std::string_view message, std::string_view data) {
  // The catalogue of the library the program runs with, as its formatter has it.
  jpeg_error_mgr library{};
  jpeg_std_error(&library);
  int numbers[8] = {};
  for (int code = 0; code <= library.last_jpeg_message; ++code) {
    const char* format = library.jpeg_message_table[code];
    if (format != nullptr && matches(message, format, numbers)) return jpegErrorReason(code, numbers, data);
  }
  return jpegErrorReason(-1, numbers, data);
}

}  // namespace rt
