// damagedCorpus.cpp — TIFF files damaged at random by the thousand, each read as File > Open reads it,
// and the reasons of the refusals gathered: every distinct reason is printed with the count of files
// that gave it, so that a reason in a library's words rather than this program's shows at a glance.
//
// Each file starts valid: written by libtiff with one of the compressions it has a decoder for here
// (none, LZW, PackBits, Deflate under both codes, JPEG, CCITT RLE, Group 3 and 4, JBIG, LZMA, ZSTD, WebP,
// LERC, PixarLog), or made by hand for those it reads but does not write (old-style JPEG, ThunderScan,
// NeXT), or one of the files of a folder given (--seeds); grey, palette, RGB or YCbCr of every
// subsampling, samples together or apart, strips or tiles, a predictor or none. It is then damaged
// once: bytes overwritten anywhere or only in its pixel data, bits flipped, a run of bytes zeroed, a
// value of its directory changed, or the file cut short.
//
// Usage: damaged_corpus [--count N] [--first I] [--seed S] [--seeds DIR] [--keep DIR] [--show WORD]
//   damaged files I .. I+N-1 (N 3000 and I 0 unless given) of seed S. --keep writes into DIR one file for
//   each distinct reason; --show prints the name of each file (with --keep) whose reason holds WORD. The exit
//   status is 1 when a read threw anything but the program's own error, or gave a reason that holds one of
//   libtiff's own terms (tests/support/libtiffTerms.h).
#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "files/fileFixtures.h"
#include "runtime/Value.h"
#include "runtime/imageFiles.h"
#include "support/libtiffTerms.h"

namespace {

using Rng = std::mt19937_64;

template <typename T>
T pick(Rng& rng, std::initializer_list<T> values) {
  return *(values.begin() + std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng));
}

int between(Rng& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}

std::string bytesOf(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll().toStdString();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  QFile f(QString::fromStdString(path));
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

struct Layout {
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint32_t width = 1, height = 1;
  std::uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
  bool apart = false;
  std::uint16_t across = 1, down = 1;
  std::uint32_t tile = 0, rowsPerStrip = 1;
  bool predictor = false;
};

// A layout that libtiff's encoder of the compression writes.
Layout layoutFor(Rng& rng, std::uint16_t compression) {
  Layout l;
  l.compression = compression;
  l.width = static_cast<std::uint32_t>(between(rng, 1, 70));
  l.height = static_cast<std::uint32_t>(between(rng, 1, 70));
  switch (compression) {
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_JBIG:
      l.bits = 1;
      l.photometric = pick(rng, {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK});
      break;
    case COMPRESSION_WEBP:
      l.samples = 3;
      l.photometric = PHOTOMETRIC_RGB;
      break;
    case COMPRESSION_JPEG:
      l.photometric = pick(rng, {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_RGB, PHOTOMETRIC_YCBCR});
      l.samples = l.photometric == PHOTOMETRIC_MINISBLACK ? 1 : 3;
      if (l.photometric == PHOTOMETRIC_YCBCR) {
        l.across = pick<std::uint16_t>(rng, {1, 2});
        l.down = pick<std::uint16_t>(rng, {1, 2});
      } else {
        l.apart = l.samples == 3 && between(rng, 0, 3) == 0;
      }
      break;
    case COMPRESSION_PIXARLOG:
      l.photometric = pick(rng, {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_RGB});
      l.samples = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
      break;
    default: {
      const int kind = between(rng, 0, 4);
      if (kind == 0) {
        l.bits = pick<std::uint16_t>(rng, {1, 2, 4, 8, 16});
      } else if (kind == 1) {
        l.photometric = PHOTOMETRIC_PALETTE;
        l.bits = pick<std::uint16_t>(rng, {1, 2, 4, 8});
      } else if (kind == 2 || kind == 3) {
        l.photometric = PHOTOMETRIC_RGB;
        l.samples = 3;
        l.bits = pick<std::uint16_t>(rng, {8, 8, 16, 4, 3});
        l.apart = between(rng, 0, 2) == 0;
      } else {
        l.photometric = PHOTOMETRIC_YCBCR;
        l.samples = 3;
        l.across = pick<std::uint16_t>(rng, {1, 2, 4});
        l.down = pick<std::uint16_t>(rng, {1, 2, 4});
        l.apart = between(rng, 0, 4) == 0;
      }
      l.predictor = (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
                     compression == COMPRESSION_LZMA || compression == COMPRESSION_ZSTD) &&
                    l.bits >= 8 && between(rng, 0, 1) == 0;
    }
  }
  // libtiff writes JBIG in one strip only, and PixarLog in strips only: its encoder of tiles asks for
  // a buffer sized from the rows of a strip a tiled file does not have.
  const bool tiled =
      compression != COMPRESSION_JBIG && compression != COMPRESSION_PIXARLOG && between(rng, 0, 3) == 0;
  if (tiled)
    l.tile = pick<std::uint32_t>(rng, {16, 32, 48});
  else if (compression == COMPRESSION_JBIG)
    l.rowsPerStrip = l.height;
  else
    l.rowsPerStrip = static_cast<std::uint32_t>(between(rng, 1, static_cast<int>(l.height) + 3));
  if (compression == COMPRESSION_JPEG && !tiled) l.rowsPerStrip = (l.rowsPerStrip + 15) / 16 * 16;
  return l;
}

// The file of a layout, its samples from the seed, written by libtiff; "" when libtiff would not.
std::string written(const Layout& l, Rng& rng, const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (t == nullptr) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, l.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, l.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.apart ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  bool ok = TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression) == 1;
  if (l.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, l.across, l.down);
  if (l.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<std::uint16_t> map(std::size_t(3) << l.bits);
    for (std::size_t i = 0; i < map.size(); ++i)
      map[i] = static_cast<std::uint16_t>(i * 40503);
    const std::size_t n = map.size() / 3;
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  if (l.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (l.compression == COMPRESSION_WEBP) TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1);
  if (l.compression == COMPRESSION_JPEG) {
    if (between(rng, 0, 2) == 0) TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, 0);
    if (l.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  std::uniform_int_distribution<int> byte(0, 255);
  const auto fill = [&](std::vector<std::uint8_t>& v) {
    // Smooth runs with some noise, so that every codec has something to code.
    int value = byte(rng);
    for (std::uint8_t& b : v) {
      if (byte(rng) < 40) value = byte(rng);
      b = static_cast<std::uint8_t>(value + byte(rng) % 5);
    }
  };
  const int planes = l.apart ? l.samples : 1;
  if (l.tile != 0) {
    ok = ok && TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tile) == 1 &&
         TIFFSetField(t, TIFFTAG_TILELENGTH, l.tile) == 1;
    const tmsize_t size = ok ? TIFFTileSize(t) : 0;
    ok = ok && size > 0;
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(std::max<tmsize_t>(size, 0)));
    for (std::uint32_t i = 0; ok && i < TIFFNumberOfTiles(t); ++i) {
      fill(tile);
      ok = TIFFWriteEncodedTile(t, i, tile.data(), size) >= 0;
    }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    const tmsize_t size = TIFFStripSize(t);
    ok = ok && size > 0;
    std::vector<std::uint8_t> strip(static_cast<std::size_t>(std::max<tmsize_t>(size, 0)));
    const std::uint32_t perPlane = TIFFNumberOfStrips(t) / static_cast<std::uint32_t>(planes);
    for (std::uint32_t i = 0; ok && i < TIFFNumberOfStrips(t); ++i) {
      fill(strip);
      const std::uint32_t row0 = i % perPlane * l.rowsPerStrip;
      const tmsize_t bytes = TIFFVStripSize(t, std::min(l.rowsPerStrip, l.height - row0));
      ok = TIFFWriteEncodedStrip(t, i, strip.data(), bytes) >= 0;
    }
  }
  ok = ok && TIFFWriteDirectory(t) == 1;
  TIFFClose(t);
  return ok ? bytesOf(path) : std::string();
}

// The files libtiff reads but does not write, made by hand: ThunderScan (raw codes), NeXT (literal
// rows) and old-style JPEG (the whole stream of a JPEG file written in one strip).
std::string handMade(Rng& rng, const std::string& scratch) {
  using file_fixtures::atPixels;
  const auto w = static_cast<std::uint32_t>(between(rng, 1, 60));
  const auto h = static_cast<std::uint32_t>(between(rng, 1, 60));
  const auto strip = [&](std::uint16_t compression, int bits, const std::string& stream) {
    return file_fixtures::handMadeTiff({{256, 4, {w}},
                                        {257, 4, {h}},
                                        {258, 3, {std::uint64_t(bits)}},
                                        {259, 3, {compression}},
                                        {262, 3, {PHOTOMETRIC_MINISBLACK}},
                                        {273, 4, {atPixels}},
                                        {278, 4, {h}},
                                        {279, 4, {stream.size()}}},
                                       stream);
  };
  std::uniform_int_distribution<int> byte(0, 255);
  switch (between(rng, 0, 2)) {
    case 0: {
      std::string stream;
      for (std::size_t i = 0; i < std::size_t(w) * h; ++i)
        stream.push_back(static_cast<char>(byte(rng) < 200 ? 0xc0 | (byte(rng) & 15) : byte(rng)));
      return strip(COMPRESSION_THUNDERSCAN, 4, stream);
    }
    case 1: {
      std::string stream;
      for (std::uint32_t r = 0; r < h; ++r) {
        stream.push_back('\0');
        for (std::uint32_t b = 0; b < (w * 2 + 7) / 8; ++b)
          stream.push_back(static_cast<char>(byte(rng)));
      }
      return strip(COMPRESSION_NEXT, 2, stream);
    }
    default: {
      Layout l;
      l.compression = COMPRESSION_JPEG;
      l.width = w;
      l.height = h;
      l.rowsPerStrip = h;
      TIFF* t = nullptr;
      {
        Rng copy = rng;
        if (written(l, copy, scratch).empty()) return {};
      }
      t = TIFFOpen(scratch.c_str(), "r");
      if (t == nullptr) return {};
      std::string stream(static_cast<std::size_t>(TIFFGetStrileByteCount(t, 0)), '\0');
      TIFFReadRawStrip(t, 0, stream.data(), static_cast<tmsize_t>(stream.size()));
      TIFFClose(t);
      return file_fixtures::handMadeTiff({{256, 4, {w}},
                                          {257, 4, {h}},
                                          {258, 3, {8}},
                                          {259, 3, {COMPRESSION_OJPEG}},
                                          {262, 3, {PHOTOMETRIC_MINISBLACK}},
                                          {273, 4, {atPixels}},
                                          {278, 4, {h}},
                                          {279, 4, {stream.size()}},
                                          {512, 3, {1}},
                                          {513, 4, {atPixels}}},
                                         stream);
    }
  }
}

std::uint32_t littleEndian(const std::string& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size; i-- > 0;)
    v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

// The file damaged once, in one of the ways the header names.
std::string damaged(std::string b, Rng& rng) {
  if (b.size() < 16) return b;
  std::uniform_int_distribution<int> byte(0, 255);
  const auto anywhere = [&] { return std::uniform_int_distribution<std::size_t>(8, b.size() - 1)(rng); };
  // The first directory of a little-endian file, where it can be found.
  const bool little = b.compare(0, 2, "II") == 0;
  const std::uint32_t directory = little ? littleEndian(b, 4, 4) : 0;
  const std::uint32_t entries = little && directory + 2 <= b.size() ? littleEndian(b, directory, 2) : 0;
  const bool hasDirectory = entries > 0 && directory + 2 + 12 * std::size_t(entries) <= b.size();
  // Pixel data: what is not the header nor the directory.
  const auto inData = [&] {
    for (int tries = 0; tries < 20; ++tries) {
      const std::size_t at = anywhere();
      if (!hasDirectory || at < directory || at >= directory + 2 + 12 * std::size_t(entries)) return at;
    }
    return anywhere();
  };
  switch (between(rng, 0, 6)) {
    case 0:  // bytes overwritten anywhere
      for (int n = between(rng, 1, 4); n > 0; --n)
        b[anywhere()] = static_cast<char>(byte(rng));
      break;
    case 1:  // bytes overwritten in the pixel data
      for (int n = between(rng, 1, 16); n > 0; --n)
        b[inData()] = static_cast<char>(byte(rng));
      break;
    case 2:  // a bit flipped in the pixel data
      b[inData()] ^= static_cast<char>(1 << between(rng, 0, 7));
      break;
    case 3: {  // a run of bytes zeroed
      const std::size_t at = inData();
      const std::size_t n =
          std::min<std::size_t>(b.size() - at, static_cast<std::size_t>(between(rng, 1, 64)));
      std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), n, '\0');
      break;
    }
    case 4:  // the file cut short
      b.resize(std::uniform_int_distribution<std::size_t>(8, b.size() - 1)(rng));
      break;
    default: {  // a field of a directory entry changed: its type, its count or its value
      if (!hasDirectory) {
        b[anywhere()] = static_cast<char>(byte(rng));
        break;
      }
      const std::size_t entry =
          directory + 2 + 12 * static_cast<std::size_t>(between(rng, 0, static_cast<int>(entries) - 1));
      const std::size_t field = pick<std::size_t>(rng, {2, 4, 8, 8, 8});
      const int size = field == 2 ? 2 : 4;
      std::uint32_t value = pick<std::uint32_t>(
          rng, {0u, 1u, 2u, 3u, 7u, 255u, 65535u, 0xffffffffu, static_cast<std::uint32_t>(byte(rng)),
                littleEndian(b, entry + field, size) + static_cast<std::uint32_t>(between(rng, -3, 3))});
      for (int i = 0; i < size; ++i, value >>= 8)
        b[entry + field + static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  long count = 3000, first = 0;
  unsigned long long seed = 1;
  std::string seedsFolder, keep, show;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const char* value = argv[i + 1];
    if (option == "--count")
      count = std::atol(value);
    else if (option == "--first")
      first = std::atol(value);
    else if (option == "--seed")
      seed = std::strtoull(value, nullptr, 10);
    else if (option == "--seeds")
      seedsFolder = value;
    else if (option == "--keep")
      keep = value;
    else if (option == "--show")
      show = value;
  }
  // libtiff's own messages go nowhere: the reader hears them through its handle.
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  QTemporaryDir folder;
  const std::string scratch = folder.filePath("written.tif").toStdString();
  const std::string file = folder.filePath("damaged.tif").toStdString();
  std::vector<std::string> seeds;
  if (!seedsFolder.empty())
    for (const QString& name :
         QDir(QString::fromStdString(seedsFolder)).entryList({"*.tif", "*.tiff"}, QDir::Files))
      seeds.push_back(bytesOf(QDir(QString::fromStdString(seedsFolder)).filePath(name).toStdString()));
  const std::uint16_t compressions[] = {
      COMPRESSION_NONE,      COMPRESSION_LZW,  COMPRESSION_PACKBITS, COMPRESSION_ADOBE_DEFLATE,
      COMPRESSION_DEFLATE,   COMPRESSION_JPEG, COMPRESSION_CCITTRLE, COMPRESSION_CCITTFAX3,
      COMPRESSION_CCITTFAX4, COMPRESSION_JBIG, COMPRESSION_LZMA,     COMPRESSION_ZSTD,
      COMPRESSION_WEBP,      COMPRESSION_LERC, COMPRESSION_PIXARLOG};
  std::map<std::string, long> reasons;
  long read = 0, refused = 0, failures = 0;
  const std::string prefix = "Cannot read the TIFF image \"" + file + "\": ";
  for (long n = first; n < first + count; ++n) {
    Rng rng(seed * 1000003 + static_cast<unsigned long long>(n));
    std::string bytes;
    const int source = between(rng, 0, 19);
    if (source < 2 && !seeds.empty())
      bytes = seeds[std::uniform_int_distribution<std::size_t>(0, seeds.size() - 1)(rng)];
    else if (source < 4)
      bytes = handMade(rng, scratch);
    else
      bytes =
          written(layoutFor(rng, compressions[static_cast<std::size_t>(between(rng, 0, 14))]), rng, scratch);
    if (bytes.empty()) continue;
    bytes = damaged(bytes, rng);
    writeBytes(file, bytes);
    std::string reason;
    try {
      rt::readImageFile(file, rt::GreyPlane::levels, std::int64_t(1) << 24, std::int64_t(16) << 20);
      ++read;
      continue;
    } catch (const rt::RuntimeError& e) {
      reason = e.what();
      if (reason.starts_with(prefix)) reason.erase(0, prefix.size());
      ++refused;
    } catch (const std::exception& e) {
      reason = std::string("NOT THE PROGRAM'S ERROR: ") + e.what();
      ++failures;
    }
    if (reasons[reason]++ == 0 && !keep.empty()) {
      const std::string kept = keep + "/damaged-" + std::to_string(seed) + "-" + std::to_string(n) + ".tif";
      writeBytes(kept, bytes);
      if (!show.empty() && reason.find(show) != std::string::npos) std::printf("%s\n", kept.c_str());
    }
  }
  std::vector<std::pair<long, std::string>> sorted;
  for (const auto& [reason, n] : reasons)
    sorted.emplace_back(n, reason);
  std::sort(sorted.rbegin(), sorted.rend());
  long inLibtiffsWords = 0;
  for (const auto& [n, reason] : sorted) {
    const bool libtiffs = !testing_support::libtiffTermIn(reason).empty();
    if (libtiffs) inLibtiffsWords += n;
    std::printf("%6ld  %s%s\n", n, libtiffs ? "IN LIBTIFF'S WORDS: " : "", reason.c_str());
  }
  std::printf("%ld read, %ld refused, %ld distinct reasons, %ld in libtiff's words, %ld failures\n", read,
              refused, static_cast<long>(reasons.size()), inLibtiffsWords, failures);
  return failures == 0 && inLibtiffsWords == 0 ? 0 : 1;
}
