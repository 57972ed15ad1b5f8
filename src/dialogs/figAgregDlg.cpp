#include "dialogs/figAgregDlg.h"

#include <optional>
#include <string>

#include "main/AppState.h"
#include "main/dialogBase.h"
#include "main/fileDialogs.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"

namespace dialogs {

namespace {

std::optional<double> count(const rt::Record& h) {
  return rt::textToNumber(app::editText(h, "edNb"));
}

bool saving(const rt::Record& h) {
  return app::isSelected(h, "chkSave");
}

void setFileControlsEnabled(const rt::Record& h, bool on) {
  for (const char* tag : {"edSave", "cmdSave", "txtNom"})
    rt::setEnabled(rt::taggedObject(h, tag), on);
}

bool countFilled(const rt::Record& h) {
  return count(h).has_value();
}

// Fractions pass: the clusters command takes the whole part.
bool countNotNegative(const rt::Record& h) {
  return *count(h) >= 0;
}

// A name of blanks counts as given.
bool fileNamed(const rt::Record& h) {
  return !saving(h) || !app::editText(h, "edSave").empty();
}

void chkSave_Callback(const rt::CallbackArgs& a) {
  setFileControlsEnabled(a.handles.record(), rt::isChecked(rt::objectOf(a.source.handle())));
}

void cmdSave_Callback(const rt::CallbackArgs& a) {
  const auto choice = app::askSaveFile({{"*.txt", "Fichier Excel (*.txt)"}}, "Enregistrer sous...", "", "");
  if (!choice) return;
  // The folder as the file dialog gives it ends with the separator, so that folder and name join.
  app::setEditText(a.handles.record(), "edSave", *app::state().PATH + choice->name);
}

void readFields(const rt::Record& h, rt::Record& result) {
  result.set("nb", count(h).value());
  result.set("save", saving(h) ? 1.0 : 0.0);
  if (saving(h)) result.set("file", app::editText(h, "edSave"));
}

}  // namespace

void registerFigAgregDlg() {
  app::DialogDefinition definition;
  definition.module = "figAgregDlg";
  definition.keyHandler = "figDilatDlg_KeyPressFcn";
  definition.setsBackground = true;
  // Whatever the layout ticks, the file controls start disabled.
  definition.fill = [](const rt::Record& h, const rt::Args&) { setFileControlsEnabled(h, false); };
  definition.checks = {
      {countFilled, "You must fill the field Number of dilation."},
      {countNotNegative, "Number of Dilation must be a positive number."},
      {fileNamed, "You must fill the field File name."},
  };
  definition.readFields = readFields;
  rt::Module& module = app::registerDialog(std::move(definition));
  rt::addCallback(module, "chkSave_Callback", 100, chkSave_Callback);
  rt::addCallback(module, "cmdSave_Callback", 110, cmdSave_Callback);
}

}  // namespace dialogs
