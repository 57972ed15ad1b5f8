/*
 * Sends warnings and displays through two replaceable sinks. Each sink is a function-local static
 * set on first use to a default that writes to standard output. The setters swap a sink in and
 * return the previous one, so the caller can put it back.
 */
#include "optimizer/console.h"

#include <iostream>
#include <utility>

namespace opt {
namespace {

void defaultWarning(const std::string& text) {
  std::cout << "Warning: " << text << std::endl;
}
void defaultDisplay(const std::string& text) {
  std::cout << text << std::endl;
}

TextSink& warningSink() {
  static TextSink sink = defaultWarning;
  return sink;
}

TextSink& displaySink() {
  static TextSink sink = defaultDisplay;
  return sink;
}

TextSink replace(TextSink& current, TextSink next, void (*fallback)(const std::string&)) {
  TextSink previous = std::move(current);
  // An empty sink falls back to the default, so warn and display never call an empty
  // std::function.
  current = next ? std::move(next) : TextSink(fallback);
  return previous;
}

}  // namespace

TextSink setWarningSink(TextSink sink) {
  return replace(warningSink(), std::move(sink), defaultWarning);
}
TextSink setDisplaySink(TextSink sink) {
  return replace(displaySink(), std::move(sink), defaultDisplay);
}

void warn(const std::string& text) {
  warningSink()(text);
}
void display(const std::string& text) {
  displaySink()(text);
}

}  // namespace opt
