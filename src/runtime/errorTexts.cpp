/*
 * Builds the user-facing error sentences from plain strings and numbers, without Qt. Most are
 * fixed sentences around a quoted name; the position texts capitalise their item word and write
 * numbers through numberToText. argument() is the one check here: it throws MissingArgument when a
 * call gave too few values.
 */
#include "runtime/errorTexts.h"

#include <cctype>
#include <cstring>

#include "runtime/format.h"

namespace rt {

namespace {

// Upper-cases only the first byte; the cast to unsigned char keeps toupper defined for bytes above
// 127, and an empty text comes back empty.
std::string capitalised(std::string_view text) {
  std::string out(text);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

}  // namespace

std::string fileFailureText(std::string_view what, std::string_view path, std::string_view reason) {
  std::string text = std::string(what) + " \"" + std::string(path) + "\"";
  // With what "Cannot read the file", path run001.tif and no reason, this gives Cannot read the
  // file "run001.tif". and with reason "Is a directory" the text ends ": Is a directory" with no
  // period added.
  return reason.empty() ? text + "." : text + ": " + std::string(reason);
}

std::string cannotWriteText(std::string_view path, std::string_view reason) {
  return fileFailureText("Cannot write the file", path, reason);
}

std::string cannotReadText(std::string_view path, std::string_view reason) {
  return fileFailureText("Cannot read the file", path, reason);
}

std::string systemReason(int errorNumber) {
  // strerror's text is copied into the returned string at once, before any later strerror call can
  // overwrite it.
  return std::strerror(errorNumber);
}

std::string noFunctionText(std::string_view name) {
  return "No function named '" + std::string(name) + "'.";
}

std::string missingArgumentText(std::string_view function, std::size_t position) {
  return "Too few arguments in the call to '" + std::string(function) + "': argument " +
         std::to_string(position) + " is missing.";
}

MissingArgument::MissingArgument(std::size_t position)
    : RuntimeError("Too few arguments: argument " + std::to_string(position) + " is missing."),
      position_(position) {}

const Value& argument(const List& args, std::size_t index) {
  // index is 0-based but the error reports a 1-based position: with two arguments given, index 2
  // throws MissingArgument(3).
  if (index >= args.size()) throw MissingArgument(index + 1);
  return args[index];
}

std::string noFieldText(std::string_view field) {
  return "The record has no field '" + std::string(field) + "'.";
}

std::string noControlText(std::string_view tag) {
  return "The window has no control or menu tagged '" + std::string(tag) + "'.";
}

std::string closedControlText(std::string_view tag) {
  return "The control, menu or window tagged '" + std::string(tag) + "' is closed.";
}

std::string notKindText(std::string_view tag, std::string_view kind) {
  return "The object tagged '" + std::string(tag) + "' is not " + std::string(kind) + ".";
}

std::string notHandleOfText(std::string_view kind) {
  return "The value given is not the handle of " + std::string(kind) + ".";
}

std::string notOnOffText(std::string_view text) {
  return "The state \"" + std::string(text) + "\" is neither \"on\" nor \"off\".";
}

std::string outOfMemoryText(std::string_view what) {
  return "Not enough memory for " + std::string(what) + ": the system cannot give what it needs.";
}

std::string refusalText(std::string_view kernelText) {
  std::string text = capitalised(kernelText);
  // Adds a final period unless one is there; an empty kernel text stays empty rather than becoming
  // a lone period.
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

std::string notOpenText(std::string_view result, std::string_view command) {
  return "No " + std::string(result) + " is open: run " + std::string(command) + " first.";
}

std::string noAnalysisSelectionText() {
  return "The open analysis kept no selection.";
}

std::string noOptimiserResultText() {
  return "The optimiser has no result yet: run es_run first.";
}

std::string notAmongText(std::string_view item, double number, std::size_t count, std::string_view owner) {
  // The plural is the item plus s: item "object", number 12, count 8, owner "the transcription"
  // gives Object 12 is not among the 8 objects of the transcription.
  return capitalised(item) + " " + numberToText(number) + " is not among the " + std::to_string(count) + " " +
         std::string(item) + "s of " + std::string(owner) + ".";
}

std::string rangeNotAmongText(std::string_view item, double first, double last, std::size_t count,
                              std::string_view owner) {
  return capitalised(item) + "s " + numberToText(first) + " to " + numberToText(last) +
         " are not all among the " + std::to_string(count) + " " + std::string(item) + "s of " +
         std::string(owner) + ".";
}

std::string qRangeNotComputedText(double qmin, double qmax, double computedMin, double computedMax) {
  // Equal bounds read as a single order, "q = " followed by the one number, in place of a range.
  const std::string asked = qmin == qmax ? "q = " + numberToText(qmin)
                                         : "q from " + numberToText(qmin) + " to " + numberToText(qmax);
  return "The moments were computed for q from " + numberToText(computedMin) + " to " +
         numberToText(computedMax) + ": " + asked + " is outside them.";
}

std::string noPointText(std::string_view what) {
  // Only the first letter is raised: "the curve" gives The curve has no point.
  return capitalised(what) + " has no point.";
}

}  // namespace rt
