// Fuzzes the evaluator of the optimiser's option expressions.
#include <cstdint>

#include "fuzzInput.h"
#include "optimizer/expression.h"
#include "runtime/Value.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::writeSeedsIfAsked([](const std::filesystem::path& folder) {
    // The seeds cover nested calls, signs with powers, overflow, NaN-making arithmetic, and
    // hexadecimal and dot-led numbers.
    const char* seeds[] = {"10*N",
                           "max(1, floor(N/2))",
                           "4+floor(3*log(N))",
                           "-2^-3^2",
                           "((N))",
                           "1e400 - 1e400",
                           "sqrt(-1)",
                           "0x10 + .5e-3",
                           "min(N, abs(-N), round(2.5))",
                           "log10(0)/0"};
    // Each seed is written as expr<n>.txt, with n counting from 0.
    int n = 0;
    for (const char* s : seeds)
      fuzzing::writeBytes(folder / ("expr" + std::to_string(n++) + ".txt"), s);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // These are the names an expression may read, built once for all inputs. "inf" is an ordinary
  // name with a finite value.
  static const opt::NameScope names = {{"N", 5}, {"popsize", 10}, {"inf", 1e300}};
  try {
    // The raw bytes go in as text, including NUL and bytes that are not valid text.
    opt::evaluateExpression(fuzzing::asText(data, size), names);
  } catch (const rt::RuntimeError&) {
    // Bad syntax, an unknown name or function: refused with a message.
  }
  return 0;
}
