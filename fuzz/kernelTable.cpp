// Fuzzes the kernels as the gateways call them by name: a kernel of the table with a random argument
// list of small images, numbers (NaN, infinities, negative and huge among them), arrays, empty values,
// texts and nested lists, and a random count of results asked.
#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

#include "fuzzInput.h"
#include "kernels/kernelTable.h"
#include "kernels/parallel.h"

namespace {

// Numbers a kernel must either take or refuse with a message.
constexpr double specialNumbers[] = {0,
                                     1,
                                     -1,
                                     2,
                                     3,
                                     0.5,
                                     255,
                                     1e9,
                                     -1e9,
                                     1e300,
                                     -0.0,
                                     1e-300,
                                     7,
                                     64,
                                     65536,
                                     2147483648.0,
                                     4294967296.0,
                                     std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()};

double number(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.PickValueInArray(specialNumbers);
  return static_cast<double>(in.ConsumeIntegralInRange<int>(-4, 40));
}

rt::Value value(FuzzedDataProvider& in, int depth);

rt::Value array(FuzzedDataProvider& in, int kind) {
  const auto rows = in.ConsumeIntegralInRange<Eigen::Index>(0, 24);
  const auto cols = in.ConsumeIntegralInRange<Eigen::Index>(0, 24);
  const bool dense = in.ConsumeBool();
  auto fill = [&](auto& m, auto element) {
    for (Eigen::Index i = 0; i < m.size(); ++i)
      m.data()[i] = element();
  };
  switch (kind) {
    case 0: {  // a binary image
      rt::Image8 img(rows, cols);
      std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
      fill(img, [&] {
        bits = bits * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint8_t>((bits >> 60) < (dense ? 12u : 4u));
      });
      return img;
    }
    case 1: {
      rt::Matrix m(std::min<Eigen::Index>(rows, 6), std::min<Eigen::Index>(cols, 6));
      fill(m, [&] { return number(in); });
      return m;
    }
    default: {
      rt::MatrixI32 m(std::min<Eigen::Index>(rows, 6), std::min<Eigen::Index>(cols, 6));
      fill(m, [&] { return in.ConsumeIntegralInRange<std::int32_t>(-3, 300); });
      return m;
    }
  }
}

rt::Value value(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange<int>(0, depth < 2 ? 7 : 5)) {
    case 0:
      return rt::Value();
    case 1:
    case 2:
      return number(in);
    case 3:
      return array(in, 0);
    case 4:
      return array(in, in.ConsumeIntegralInRange<int>(1, 2));
    case 5:
      return rt::Value(in.ConsumeRandomLengthString(8));
    default: {
      rt::List list(in.ConsumeIntegralInRange<std::size_t>(0, 8));
      for (rt::Value& v : list)
        v = value(in, depth + 1);
      return list;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Inputs are random bytes; libFuzzer starts from an empty corpus well here, and the seeds are a few
  // byte patterns that reach every kernel.
  fuzzing::writeSeedsIfAsked([](const std::filesystem::path& folder) {
    const std::size_t count = kernels::kernelTable().names().size();
    for (std::size_t k = 0; k < count; ++k) {
      std::string bytes(64, '\x03');
      bytes[0] = static_cast<char>(k);
      fuzzing::writeBytes(folder / ("kernel" + std::to_string(k)), bytes);
    }
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> names = kernels::kernelTable().names();
  FuzzedDataProvider in(data, size);
  const std::string& name = names[in.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
  const int resultsAsked = in.ConsumeIntegralInRange<int>(0, 6);
  const bool oneList = in.ConsumeBool();
  rt::List inputs(in.ConsumeIntegralInRange<std::size_t>(0, 10));
  for (rt::Value& v : inputs)
    v = value(in, 1);
  const rt::List args = oneList ? rt::List{rt::Value(inputs)} : inputs;
  // A legal but large request (a million smoothing steps of a short series) may run for minutes: it is
  // stopped after a quarter of a second, as the Stop button stops it. A hang is then a kernel that does
  // not stop.
  std::atomic<bool> stop{false};
  const auto start = std::chrono::steady_clock::now();
  kernels::Control control;
  control.stop = &stop;
  control.progress = [&](double) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(250)) stop = true;
  };
  try {
    // What comes back is not checked: the callers ask a fixed count of results, never one from outside,
    // and a kernel may give more than asked. Only a crash, undefined behaviour or a leak is a fault here.
    kernels::callKernel(name, args, resultsAsked, &control);
  } catch (const rt::RuntimeError&) {
    // A refused argument gives its message to the command: the expected outcome of most inputs.
  }
  return 0;
}
