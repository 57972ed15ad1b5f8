#include "main/preferences.h"

#include <QAbstractButton>
#include <QWidget>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/console.h"
#include "runtime/errorTexts.h"
#include "runtime/fileReplace.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/windows.h"

namespace app {

namespace {

// The model buttons in the order OK reads them; the model of a button is its position + 1.
constexpr std::array<const char*, 4> modelButtons = {"rbadc", "rbad", "rbdc", "rbd"};

Preferences& preferences() {
  if (!state().PREF) state().PREF = Preferences{};
  return *state().PREF;
}

// A line without its line end; a file written on another system may end its lines with "\r\n".
bool readLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

int modelFrom(const std::string& line) {
  const std::optional<double> number = rt::textToNumber(line);
  if (!number || *number != std::trunc(*number) || std::fabs(*number) > std::numeric_limits<int>::max())
    return noModel;
  return static_cast<int>(*number);
}

void writePreferences(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw rt::RuntimeError("cannot open");
  const std::string text =
      rt::format("%s\n", state().PATH.value_or("").c_str()) + rt::format("%d\n", preferences().estimFunc);
  const bool written = std::fputs(text.c_str(), file) >= 0;
  if (std::fclose(file) != 0 || !written) throw rt::RuntimeError("cannot write");
}

QWidget* prefWindow(const rt::Record& handles) {
  return control(handles, "figPref");
}

void clearSel(rt::Record handles) {
  for (const char* tag : modelButtons)
    setSelected(handles, tag, false);
}

void selectModel(const rt::CallbackArgs& a) {
  clearSel(a.handles.record());
  auto* button = rt::objectAs<QAbstractButton>(a.source.handle());
  if (button == nullptr) throw rt::RuntimeError(rt::notHandleOfText("a button"));
  button->setChecked(true);
}

void confirmModel(const rt::CallbackArgs& a) {
  const rt::Record& handles = a.handles.record();
  int model = static_cast<int>(modelButtons.size());  // no button selected gives the last model
  for (std::size_t i = 0; i < modelButtons.size(); ++i) {
    if (isSelected(handles, modelButtons[i])) {
      model = static_cast<int>(i) + 1;
      break;
    }
  }
  preferences().estimFunc = model;
  rt::deleteWindow(prefWindow(handles));
}

rt::Results openPrefWindow(const rt::Args&, int resultsAsked) {
  QWidget* window = openWindow("figPref", true);
  const rt::Record handles = rt::storedHandles(window);
  // The stored model's button is set and no other cleared: a window left open keeps what was clicked.
  const int model = preferences().estimFunc;
  if (model >= 1 && model <= static_cast<int>(modelButtons.size()))
    setSelected(handles, modelButtons[static_cast<std::size_t>(model - 1)], true);
  return showWithoutWait(window, resultsAsked);
}

}  // namespace

void loadPrefs() {
  // A folder of that name opens, but no line can be read from it: it is no preferences file.
  std::error_code error;
  if (std::filesystem::is_directory(preferencesFileName, error)) return;
  std::ifstream in(preferencesFileName);
  if (!in) return;
  std::string line;
  if (readLine(in, line))
    state().PATH = line;
  else
    state().PATH = std::nullopt;
  if (readLine(in, line) && !line.empty()) preferences().estimFunc = modelFrom(line);
}

void savePrefs() {
  try {
    rt::replaceFile(preferencesFileName, writePreferences);
  } catch (const rt::RuntimeError&) {
    rt::printLine("Impossible to save preferences !");
  }
}

void addPreferenceFunctions(rt::Module& figMainG) {
  rt::addLocal(figMainG, "loadPrefs", 741, &loadPrefs);
  rt::addLocal(figMainG, "savePrefs", 757, &savePrefs);
}

void registerFigPref() {
  rt::Module& module = rt::modules().add("figPref");
  module.setOpenBranch(openPrefWindow);
  for (const char* tag : modelButtons)
    rt::addCallback(module, std::string(tag) + "_Callback", 1, selectModel);
  const rt::Callback cancel = [](const rt::CallbackArgs& a) {
    rt::deleteWindow(prefWindow(a.handles.record()));
  };
  rt::addCallback(module, "cmdOk_Callback", 1, confirmModel);
  rt::addCallback(module, "cmdCancel_Callback", 1, cancel);
  // Esc and Enter as in every other dialog of the program.
  addAnswerKeys(module, "figPref_KeyPressFcn", confirmModel, cancel);
  rt::addLocal(module, "clearSel", 130, &clearSel);
}

void mnuPref() {
  rt::callByName("figPref", {}, 0);
}

}  // namespace app
