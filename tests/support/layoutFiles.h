// layoutFiles.h — layout files written for a test into a temporary folder that the runtime reads.
#pragma once

#include <QTemporaryDir>
#include <string>
#include <vector>

namespace testing_support {

// Points the runtime at a temporary layout folder for the lifetime of the object.
class TemporaryLayouts {
 public:
  TemporaryLayouts();
  ~TemporaryLayouts();
  TemporaryLayouts(const TemporaryLayouts&) = delete;
  TemporaryLayouts& operator=(const TemporaryLayouts&) = delete;

  // Writes <module>.ui holding `uiText`.
  void add(const std::string& module, const std::string& uiText);

 private:
  QTemporaryDir folder_;
  QString previous_;
};

// The text of a layout file: a top-level widget of class `topClass` named `module` with the window
// properties given as XML, holding the widget elements in a column.
std::string layoutText(const std::string& module, const std::string& topClass,
                       const std::string& windowProperties, const std::vector<std::string>& widgets);

// A push button element with a tag and a callback.
std::string buttonElement(const std::string& tag, const std::string& callback);
// A dynamic text property element (callback names, window events).
std::string textProperty(const std::string& name, const std::string& value);

}  // namespace testing_support
