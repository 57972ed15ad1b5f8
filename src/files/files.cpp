#include "files/files.h"

#include <algorithm>
#include <cctype>

#include "files/curveFiles.h"
#include "files/objectImage.h"

namespace files {

std::string lowerEnding(const std::string& name) {
  std::string end = name.size() >= 4 ? name.substr(name.size() - 4) : name;
  std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
  return end;
}

void registerFileCallbacks(rt::Module& figMain) {
  rt::addCallback(figMain, "figMain_mnuOuvrir_Callback", 1, mnuOuvrir);
  // The saves only read the document: they stay usable while a run works on it.
  rt::addCallback(figMain, "figMain_mnuSave_Callback", 1, mnuSave, rt::DuringRun::usable);
  rt::addCallback(figMain, "figMain_mnuSaveBord_Callback", 1, mnuSaveBord, rt::DuringRun::usable);
}

namespace {

// A module called like a function: its entry is the function itself, with its declared counts.
template <typename R, typename... A>
void addFunctionModule(const std::string& name, R (*fn)(A...)) {
  rt::Module& module = rt::modules().add(name);
  using Sig = rt::detail::Signature<R (*)(A...)>;
  module.setEntry(
      [fn](const rt::Args& args, int) { return Sig::invoke(fn, args, std::index_sequence_for<A...>{}); },
      Sig::inputs, Sig::outputs);
}

void saveCourbeModule(const std::string& fileName, const rt::Value& courbe) {
  saveCourbe(fileName, courbe.toMatrix());
}

}  // namespace

void registerFileModules() {
  addFunctionModule("litexcel", &litexcel);
  addFunctionModule("saveCourbe", &saveCourbeModule);
  addFunctionModule("getImgObj", &getImgObj);
}

}  // namespace files
