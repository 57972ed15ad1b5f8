// Fuzzes the image description: its resolution numbers read from any text, and the description read
// from and rewritten in a TIFF file of any content.
#include <cstdint>

#include "files/fileFixtures.h"
#include "fuzzInput.h"
#include "runtime/imageFiles.h"
#include "runtime/tiffDescription.h"
#include "runtime/tiffHandle.h"

namespace {

void writeSeeds(const std::filesystem::path& folder) {
  const char* descriptions[] = {"R\xC3\xA9solution 2.5",  "R\xE9solution 0,5",
                                "R\xC3\xA9solution",      "R\xC3\xA9solution 1 2 3",
                                "R\xC3\xA9solution -inf", "scanned map \xE2\x82\xAC"};
  int n = 0;
  for (const char* d : descriptions) {
    const std::string name = "described" + std::to_string(n++) + ".tif";
    file_fixtures::writeTiff((folder / name).string(),
                             {5, 3, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 0, {}, d},
                             std::vector<std::uint8_t>(15, 1));
    fuzzing::writeBytes(folder / ("text" + std::to_string(n) + ".txt"), d);
  }
  file_fixtures::writeTiff((folder / "plain.tif").string(), {5, 3, 8, 1, PHOTOMETRIC_MINISBLACK},
                           std::vector<std::uint8_t>(15, 7));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::writeSeedsIfAsked(writeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzzing::asText(data, size));
  rt::resolutionNumbers(text);
  rt::resolutionNumbers(rt::decodeDescription(text.c_str()));

  const std::string path = fuzzing::inputFile(data, size, "described.tif");
  try {
    rt::readImageDescription(path);
  } catch (const rt::RuntimeError&) {
    return 0;  // no TIFF: nothing to rewrite
  }
  const std::string description = rt::resolutionDescription(3.25);
  try {
    rt::rewriteImageDescription(path, description);
  } catch (const rt::RuntimeError&) {
    // A TIFF libtiff cannot write again is refused, and the file stays as it was.
    if (fuzzing::asText(data, size) != fuzzing::readBytes(path)) __builtin_trap();
    return 0;
  }
  if (rt::readImageDescription(path) != description) __builtin_trap();
  return 0;
}
