// fuzzInput.h — what every fuzz program shares: its input as a file, and its seed files on request.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

namespace fuzzing {

// A folder of this process's own under the temporary folder, made once: parallel fuzz jobs must not
// read each other's files.
inline const std::filesystem::path& scratchFolder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path p =
        std::filesystem::temp_directory_path() / ("morvalis-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(p);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratchFolder(), ignored);
    });
    return p;
  }();
  return folder;
}

inline void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input written to a file of the scratch folder with the given name; its path.
inline std::string inputFile(const std::uint8_t* data, std::size_t size, const std::string& name) {
  const std::filesystem::path path = scratchFolder() / name;
  writeBytes(path, asText(data, size));
  return path.string();
}

// When MORVALIS_FUZZ_SEEDS names a folder, `write` puts the program's seed files there and the
// program ends: scripts/fuzz.sh starts each corpus that way, so no seed is stored or downloaded.
inline void writeSeedsIfAsked(const std::function<void(const std::filesystem::path& folder)>& write) {
  const char* folder = std::getenv("MORVALIS_FUZZ_SEEDS");
  if (folder == nullptr || *folder == '\0') return;
  std::filesystem::create_directories(folder);
  write(folder);
  std::exit(0);
}

}  // namespace fuzzing
