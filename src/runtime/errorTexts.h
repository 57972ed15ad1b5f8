// errorTexts.h — the program's own error texts for what the runtime and the commands find wrong, each a
// sentence a user can act on: what failed, in terms of what the user did or of the function called by
// name; for a file, its name and the system's reason. No Qt here: the kernel gateways and the optimiser
// use these texts too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/Value.h"

namespace rt {

// ---- files ----

// `what` "path": reason, or `what` "path". when there is no reason, as in
// Cannot write the file "run001.tif": Is a directory
std::string fileFailureText(std::string_view what, std::string_view path, std::string_view reason = {});
std::string cannotWriteText(std::string_view path, std::string_view reason = {});
std::string cannotReadText(std::string_view path, std::string_view reason = {});

// The system's words for an error number ("No such file or directory").
std::string systemReason(int errorNumber);

// ---- calls by name ----

// A name called that no module and no local function of the running module bears.
std::string noFunctionText(std::string_view name);

// A call by name that gave fewer arguments than the function reads; `position` is 1-based.
std::string missingArgumentText(std::string_view function, std::size_t position);

// An argument a function reads and the call did not give. Where the function runs through its
// call-by-name entry, that entry names the function in the text (missingArgumentText).
class MissingArgument : public RuntimeError {
 public:
  explicit MissingArgument(std::size_t position);
  std::size_t position() const { return position_; }

 private:
  std::size_t position_;  // 1-based
};

// Argument `index` (0-based) of a call; MissingArgument when the call gave fewer.
const Value& argument(const List& args, std::size_t index);

// A record read by name for a field it does not have.
std::string noFieldText(std::string_view field);

// A window's handles read for a tag that none of its controls and menus bears.
std::string noControlText(std::string_view tag);

// A window's handles read for a tag whose control, menu or window was closed since.
std::string closedControlText(std::string_view tag);

// A tag whose object is not of the kind the code reads there: "The object tagged 'axe' is not an axes."
std::string notKindText(std::string_view tag, std::string_view kind);

// A value given where a handle of `kind` is read that names none, or one closed since:
// "The value given is not the handle of a line."
std::string notHandleOfText(std::string_view kind);

// A by-name "on"/"off" switch given another text.
std::string notOnOffText(std::string_view text);

// A computation that asked for more memory than the system gives; `what` as the menus name it
// ("the correlation") or as it was called ("the call to 'correlationOptim'").
std::string outOfMemoryText(std::string_view what);

// A kernel's refusal of values a dialog let through ("the largest box size, 1073741824 pixels, is above
// 1e9"), made a sentence of its own for the box that shows it.
std::string refusalText(std::string_view kernelText);

// ---- results a command needs ----

// The result of an analysis that is not open, both named as the menus name them:
// "No transcription is open: run Transcription first."
std::string notOpenText(std::string_view result, std::string_view command);

// The open analysis did not keep the selection it ran on.
std::string noAnalysisSelectionText();

// The optimiser asked for its result before es_run has given one.
std::string noOptimiserResultText();

// ---- positions ----

// "Object 12 is not among the 8 objects of the transcription." (`item` singular, its plural with an s)
std::string notAmongText(std::string_view item, double number, std::size_t count, std::string_view owner);

// "Points 3 to 12 are not all among the 10 points of the curve."
std::string rangeNotAmongText(std::string_view item, double first, double last, std::size_t count,
                              std::string_view owner);

// A range of moment orders q asked outside those the multifractal analysis computed.
std::string qRangeNotComputedText(double qmin, double qmax, double computedMin, double computedMax);

// A curve, or a series of scales, with no point at all.
std::string noPointText(std::string_view what);

}  // namespace rt
