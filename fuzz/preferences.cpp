// Fuzzes the preferences file reader: any content of the file, then the file written back and read
// again to the same values.
#include <unistd.h>

#include <cstdint>

#include "fuzzInput.h"
#include "main/AppState.h"
#include "main/preferences.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::writeSeedsIfAsked([](const std::filesystem::path& folder) {
    const char* seeds[] = {"/home/maps/\n2\n", "C:\\data\\\r\n3\r\n", "\n\n",       "/data\nabc\n",
                           "/data\n1e400\n",   "/data\n-7\n",         "only a path"};
    int n = 0;
    for (const char* s : seeds)
      fuzzing::writeBytes(folder / ("prefs" + std::to_string(n++) + ".ini"), s);
  });
  // The file is read from the current folder.
  if (::chdir(fuzzing::scratchFolder().c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  app::resetState();
  fuzzing::inputFile(data, size, app::preferencesFileName);
  app::loadPrefs();
  const auto path = app::state().PATH;
  const auto model = app::state().PREF ? app::state().PREF->estimFunc : 1;
  // A path holding a line end cannot come back from one line of the file, nor one holding a NUL, where
  // the written text ends, nor one ending with a carriage return, which the reader takes for part of a
  // line end; the rest must.
  if (path && (path->find_first_of(std::string("\n\0", 2)) != std::string::npos ||
               (!path->empty() && path->back() == '\r')))
    return 0;
  app::savePrefs();
  app::resetState();
  app::loadPrefs();
  const auto modelAgain = app::state().PREF ? app::state().PREF->estimFunc : 1;
  if (app::state().PATH.value_or("") != path.value_or("") || modelAgain != model) __builtin_trap();
  return 0;
}
