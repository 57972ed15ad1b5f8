/*
 * Sends console lines to standard output, or into a string while a ConsoleCapture lives; printLine
 * flushes after each line so the text shows at once.
 */
#include "runtime/console.h"

#include <iostream>
#include <sstream>

namespace rt {

namespace {
std::ostream* currentStream = nullptr;
}

std::ostream& consoleStream() {
  return currentStream != nullptr ? *currentStream : std::cout;
}

void printLine(std::string_view text) {
  std::ostream& out = consoleStream();
  out << text << '\n';
  out.flush();
}

struct ConsoleCapture::Impl {
  std::ostringstream buffer;
  std::ostream* previous = nullptr;
};

ConsoleCapture::ConsoleCapture() : impl_(std::make_unique<Impl>()) {
  // Keeps the stream in use so the destructor puts it back; nested captures restore correctly only
  // when destroyed in reverse order of creation.
  impl_->previous = currentStream;
  currentStream = &impl_->buffer;
}

ConsoleCapture::~ConsoleCapture() {
  currentStream = impl_->previous;
}

std::string ConsoleCapture::text() const {
  return impl_->buffer.str();
}

void ConsoleCapture::clear() {
  impl_->buffer.str("");
}

}  // namespace rt
