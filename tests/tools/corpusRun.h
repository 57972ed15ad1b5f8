// corpusRun.h — what the generated corpora of this folder share: their options, their random draws, and
// the tally of what became of each file, with the files the readers do not agree on kept.
#pragma once

#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <random>
#include <string>

#include "runtime/Value.h"
#include "runtime/imageFiles.h"

namespace corpus {

// The options every corpus takes: layouts `first` .. `first + count - 1` of seed `seed` (each made from
// the seed and its number alone, so that a run can be split and one layout made again), the largest
// side of an image, the folder the files that fail are kept in ("" for none), and whether every layout
// is listed rather than only those the readers do not agree on.
struct Options {
  std::uint64_t count = 0, first = 0, seed = 1;
  std::uint32_t maxSide = 0;
  std::string keep;
  bool verbose = false;

  // Reads "--count N --first I --seed S --max-side N --keep DIR --verbose 1" over the defaults; false,
  // with the reason on the error stream, for an option not known.
  bool parse(int argc, char** argv, const char* program) {
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      const char* value = argv[i + 1];
      if (option == "--count")
        count = std::stoull(value);
      else if (option == "--first")
        first = std::stoull(value);
      else if (option == "--seed")
        seed = std::stoull(value);
      else if (option == "--max-side")
        maxSide = static_cast<std::uint32_t>(std::stoul(value));
      else if (option == "--keep")
        keep = value;
      else if (option == "--verbose")
        verbose = value == std::string("1");
      else {
        std::fprintf(stderr, "%s: unknown option %s\n", program, option.c_str());
        return false;
      }
    }
    return true;
  }
};

// The random draws of layout `index` of `seed`.
inline std::mt19937_64 layoutDraws(std::uint64_t seed, std::uint64_t index) {
  return std::mt19937_64(seed * 0x9E3779B97F4A7C15ull + index);
}

// A whole number from lo to hi, spread evenly over its logarithm.
inline std::uint32_t logUniform(std::mt19937_64& rng, std::uint32_t lo, std::uint32_t hi) {
  std::uniform_real_distribution<double> u(std::log(double(lo)), std::log(double(hi) + 1));
  return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::exp(u(rng))), lo, hi);
}

// The sides of an image: mostly small and middling, a fifth of them up to `maxSide`, of a few million
// pixels at most.
inline void drawSides(std::mt19937_64& rng, std::uint32_t maxSide, std::uint32_t& width,
                      std::uint32_t& height) {
  const double size = std::uniform_real_distribution<double>(0, 1)(rng);
  const std::uint32_t side = size < 0.15  ? std::min(16u, maxSide)
                             : size < 0.8 ? std::min(1000u, maxSide)
                                          : maxSide;
  width = logUniform(rng, 1, side);
  height = logUniform(rng, 1, side);
  while (std::uint64_t(width) * height > (std::uint64_t(6) << 20))
    (width > height ? width : height) /= 2;
}

template <typename T>
T pick(std::mt19937_64& rng, std::initializer_list<T> values) {
  return values.begin()[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)];
}

// libtiff's messages, which the outcomes say in their own words.
inline void quiet(const char*, const char*, va_list) {}

// The file read as File > Open reads it: its planes, or the reason it was refused.
struct OurRead {
  rt::ImageData data;
  std::string refusal;  // empty when read
};

inline OurRead readAsOpened(const std::string& path, std::int64_t margin = rt::readMemoryMargin) {
  OurRead read;
  try {
    read.data = rt::readImageFile(path, rt::GreyPlane::levels, rt::maxImagePixels, margin);
  } catch (const rt::RuntimeError& e) {
    read.refusal = e.what();
  }
  return read;
}

// What became of a layout, and whether it is a fault of the reader.
struct Outcome {
  std::string outcome;
  std::string detail;
  bool fault = false;
};

// The outcome of a file that a reader refused (`ours`: our reason, empty when we read it); a fault when
// one reader alone refused it.
inline Outcome refusalOf(const std::string& ours, bool libtiffReads) {
  return {ours.empty()   ? "refused by libtiff only"
          : libtiffReads ? "refused by ours only"
                         : "refused by both",
          ours, ours.empty() != libtiffReads};
}

// What became of each layout, counted by outcome and printed as it comes: every layout the readers do
// not agree on (all of them with `verbose`), its file kept when it is a fault, as layout-I.tif.
class Tally {
 public:
  explicit Tally(const Options& options) : options_(options) {}

  // `path`: where the layout's file is; in `detail`, it is named as the file kept.
  void add(std::uint64_t index, const std::string& layout, const Outcome& what, const std::string& path) {
    const std::string& outcome = what.outcome;
    std::string detail = what.detail;
    const std::string kept = "layout-" + std::to_string(index) + ".tif";
    if (const std::size_t at = detail.find(path); at != std::string::npos)
      detail.replace(at, path.size(), kept);
    ++counts_[outcome];
    if (options_.verbose || (outcome != "read equal" && outcome != "refused by both"))
      std::printf("layout %llu: %s (%s)%s%s\n", static_cast<unsigned long long>(index), outcome.c_str(),
                  layout.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    if (what.fault) {
      faults_ = true;
      if (!options_.keep.empty()) {
        QDir().mkpath(QString::fromStdString(options_.keep));
        QFile::copy(QString::fromStdString(path), QString::fromStdString(options_.keep + "/" + kept));
      }
    }
    std::fflush(stdout);
  }

  // Prints the count of each outcome; the exit status: 1 when a layout was a fault.
  int finish() const {
    for (const auto& [outcome, n] : counts_)
      std::printf("%s: %llu\n", outcome.c_str(), static_cast<unsigned long long>(n));
    return faults_ ? 1 : 0;
  }

 private:
  const Options& options_;
  std::map<std::string, std::uint64_t> counts_;
  bool faults_ = false;
};

}  // namespace corpus
