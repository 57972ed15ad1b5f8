// Fuzzes the reader of text series and curves, and the number scan of its lines.
#include <cstdint>

#include "files/curveFiles.h"
#include "fuzzInput.h"
#include "runtime/Value.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::writeSeedsIfAsked([](const std::filesystem::path& folder) {
    const char* seeds[] = {
        "1\n2\n3\n",
        "1\t2\n3\t4\n5\t6\n",
        "0,5\t1,25\n2,5\t3\n",
        "title\n\n1\t10\r\n2\t20\r\n3\t30\r\n",
        "\xEF\xBB\xBF\x31 2\n3 4\n",  // a byte-order mark, then "1 2"
        "1e400\n-0\n0x10\n1,5,3\n",
        "1\r2\r3\r",
        "1\t\n2\t3\n",
        "+1 ; 2\n-3e-2\tnan\ninf 4\n",
    };
    int n = 0;
    for (const char* s : seeds)
      fuzzing::writeBytes(folder / ("seed" + std::to_string(n++) + ".txt"), s);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzing::inputFile(data, size, "series.txt");
  try {
    const rt::Matrix m = files::litexcel(path);
    if (m.size() != 0 && m.cols() != 1 && m.cols() != 2) __builtin_trap();
  } catch (const rt::RuntimeError&) {
    // A curve line holding one number is refused: that is the reader's answer, not a fault.
  }
  files::scanNumbers(std::string(fuzzing::asText(data, size)));
  return 0;
}
