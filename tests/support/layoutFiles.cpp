/*
 * Writes layout files for a test into a temporary folder and points the runtime at that folder,
 * putting the earlier folder back when the object ends. The free functions build the file's text
 * as strings: buttonElement and textProperty make widget and property elements, and layoutText
 * wraps them into a whole file for add to write.
 */
#include "support/layoutFiles.h"

#include <QFile>

#include "runtime/windows.h"

namespace testing_support {

// The previous folder is read in the initialiser, before the constructor body points the runtime
// at the temporary one, so the destructor can restore it.
TemporaryLayouts::TemporaryLayouts() : previous_(rt::layoutDirectory()) {
  rt::setLayoutDirectory(folder_.path());
}

TemporaryLayouts::~TemporaryLayouts() {
  rt::setLayoutDirectory(previous_);
}

void TemporaryLayouts::add(const std::string& module, const std::string& uiText) {
  QFile file(folder_.filePath(QString::fromStdString(module + ".ui")));
  // If the file cannot be opened, nothing is written and no error is raised.
  if (file.open(QIODevice::WriteOnly)) file.write(uiText.data(), static_cast<qint64>(uiText.size()));
}

std::string textProperty(const std::string& name, const std::string& value) {
  // stdset="0" makes this a dynamic property rather than a standard one. Values go in unescaped,
  // so they must hold no XML special characters.
  return "<property name=\"" + name + "\" stdset=\"0\"><string>" + value + "</string></property>";
}

std::string buttonElement(const std::string& tag, const std::string& callback) {
  // The tag is both the button's object name and its text. An empty callback leaves out the
  // callback property.
  return "<widget class=\"QPushButton\" name=\"" + tag + "\"><property name=\"text\"><string>" + tag +
         "</string></property>" + (callback.empty() ? "" : textProperty("callback", callback)) + "</widget>";
}

std::string layoutText(const std::string& module, const std::string& topClass,
                       const std::string& windowProperties, const std::vector<std::string>& widgets) {
  std::string items;
  for (const std::string& w : widgets)
    items += "<item>" + w + "</item>";
  // The module name is both the ui class and the top widget's name. Each widget sits in its own
  // item of one vertical layout.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ui version=\"4.0\"><class>" + module +
         "</class><widget class=\"" + topClass + "\" name=\"" + module + "\">" + windowProperties +
         "<layout class=\"QVBoxLayout\" name=\"mainLayout\">" + items + "</layout></widget></ui>";
}

}  // namespace testing_support
