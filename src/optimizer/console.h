// console.h — where the optimiser's warnings and displays go.
//
// The optimiser has no window: it hands each text to a sink. By default a warning is written as one
// line "Warning: <text>" on standard output and a display as the text itself; the application routes
// both to its console, and tests capture them.
#pragma once

#include <functional>
#include <string>

namespace opt {

using TextSink = std::function<void(const std::string&)>;

// Each setter returns the sink it replaces; an empty sink restores the default.
TextSink setWarningSink(TextSink sink);
TextSink setDisplaySink(TextSink sink);

void warn(const std::string& text);
void display(const std::string& text);

}  // namespace opt
