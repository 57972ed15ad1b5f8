/*
 * Builds the two Gaussian convolution dialogs, figConvSerie and figConvCourbe, from one definition
 * that a ConvDialog parametrises. fill writes the incoming bounds into the fields and stores the
 * data's first and last indices in MINX and MAXX, which clamping, picking and the variance
 * conversions read afterwards. The curve dialog also keeps SELECT's min and max in step with its
 * fields and redraws the curve with the part marked. On OK the checks run, the first one
 * committing a bound typed but not yet acted on; readFields then returns the numbers together with
 * the extension code held in ETEND, which Advanced sets through figEtend. Cancel on the curve
 * dialog gives SELECT back any bound left empty.
 */
#include "convolution/convolutionDialogs.h"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convolution/figEtend.h"
#include "main/AppState.h"
#include "main/dialogBase.h"
#include "runtime/format.h"
#include "runtime/handles.h"
#include "runtime/modules.h"
#include "runtime/objects.h"
#include "view/view.h"

namespace convolution {

namespace {

using rt::Value;

// What differs between the series dialog and the curve dialog.
struct ConvDialog {
  std::string module;
  double pickType;               // the figMainG pick that answers a point index
  bool curve;                    // the curve dialog: modes, SELECT written, curve redrawn
  std::string boundsName;        // how the warnings name the two bound fields
  std::string laterChecksTitle;  // the title of the checks that follow "filled"
};

std::optional<double> fieldNumber(const rt::Record& h, const char* tag) {
  return rt::textToNumber(app::editText(h, tag));
}

std::string textOf(std::optional<double> v) {
  return v ? rt::numberToText(*v) : std::string();
}

// MINX and MAXX are written by fill when a dialog opens; value() throws if they are read before
// that.
double first() {
  return app::state().MINX.value();
}
double last() {
  return app::state().MAXX.value();
}
double pointCount() {
  // Indices are whole and inclusive, so first 1 and last 100 give 100 points.
  return last() - first() + 1;
}

bool isWhole(double v) {
  // Infinities and NaN are not whole, even though floor(inf) equals inf.
  return std::isfinite(v) && v == std::floor(v);
}

bool intervalMode(const ConvDialog& d, const rt::Record& h) {
  // The series dialog has no modes, so its bounds are always in use; the curve dialog uses them
  // only while rbPoint is selected.
  return !d.curve || app::isSelected(h, "rbPoint");
}

// ---- the curve's selected part

app::Selection& selection() {
  app::AppState& s = app::state();
  // SELECT is created empty on first use, so the callbacks can always write into it.
  if (!s.SELECT) s.SELECT = app::Selection{};
  return *s.SELECT;
}

// The curve with its part marked; a bound without a value has no part to mark.
void redraw() {
  const app::Selection& sel = selection();
  if (sel.min && sel.max) view::callMainG("traceCourbe");
}

// SELECT takes only whole point indices of the curve: anything else could not be a part of it. A text
// holding no number leaves the bound without a value.
void writeSelectBound(std::optional<double> app::Selection::*bound, std::optional<double> v) {
  // An empty or non-numeric field clears the bound, and redraw then draws no mark.
  if (!v) {
    selection().*bound = std::nullopt;
    return;
  }
  // A fractional or out-of-range number leaves the previous bound in SELECT; with first 1, both
  // 2.5 and 0 change nothing.
  if (isWhole(*v) && *v >= first() && *v <= last()) selection().*bound = *v;
}

// ---- bound fields

struct BoundField {
  const char* tag;
  // This field selects which of SELECT's bounds the text box drives, and lowerFirst chooses
  // clampedBound's test order.
  std::optional<double> app::Selection::*bound;
  bool lowerFirst;
};
const BoundField beginField{"edMin", &app::Selection::min, true};
const BoundField endField{"edMax", &app::Selection::max, false};

void boundEdited(const ConvDialog& d, const BoundField& f, const rt::Record& h) {
  // The clamped value replaces the text first, so the SELECT write below sees a number in range.
  // For example, 150 with last 100 becomes 100.
  if (const auto clamped = clampedBound(fieldNumber(h, f.tag), first(), last(), f.lowerFirst))
    app::setEditText(h, f.tag, rt::numberToText(*clamped));
  // The series dialog stops here because it leaves SELECT alone.
  if (!d.curve) return;
  writeSelectBound(f.bound, fieldNumber(h, f.tag));
  redraw();
}

// Enter in a bound field and OK at once: the field's own step must have run before OK reads it.
bool boundsCommitted(const ConvDialog& d, const rt::Record& h) {
  // In whole-curve mode the bound fields are not read, so there is nothing to commit.
  if (!intervalMode(d, h)) return true;
  for (const BoundField* f : {&beginField, &endField}) {
    const auto typed = fieldNumber(h, f->tag);
    const bool clamps = clampedBound(typed, first(), last(), f->lowerFirst).has_value();
    // SELECT is compared with the field's number, so a field edited but not yet left leaves SELECT
    // behind and is committed now.
    const bool selectBehind = d.curve && selection().*(f->bound) != typed;
    if (clamps || selectBehind) boundEdited(d, *f, h);
  }
  // This check always passes: it is there only for its side effects, which is why its message is
  // empty.
  return true;
}

void pick(const ConvDialog& d, const BoundField& f, const rt::Record& h) {
  QWidget* dialog = app::control(h, d.module);
  // The dialog is hidden while the user clicks on the main window; it is shown again on both the
  // normal and the exceptional path.
  rt::setVisible(dialog, false);
  double index = 0;
  try {
    // An answer that is not a single number is treated like 0.
    const rt::Results picked = view::callMainG("bloque", {Value(d.pickType)}, 1);
    if (!picked.empty() && picked[0].numel() == 1) index = picked[0].toDouble();
  } catch (...) {
    // The dialog's wait goes on underneath: it must come back whatever ended the pick.
    rt::setVisible(dialog, true);
    throw;
  }
  // 0: no point near enough the click; nothing is changed.
  if (index != 0) {
    if (d.curve) {
      // The curve dialog marks the picked point at once; the series dialog only fills the field.
      selection().*(f.bound) = index;
      redraw();
    }
    app::setEditText(h, f.tag, rt::numberToText(index));
  }
  rt::setVisible(dialog, true);
}

// ---- modes of the curve dialog

void setMode(const rt::Record& h, bool interval) {
  // The two radio buttons are set as a pair, and the bound fields and pick buttons are enabled
  // only in interval mode.
  app::setSelected(h, "rbPoint", interval);
  app::setSelected(h, "rbTout", !interval);
  for (const char* tag : {"edMin", "edMax", "cmdMin", "cmdMax"})
    rt::setEnabled(rt::taggedObject(h, tag), interval);
  // Interval mode takes the bounds from the fields; whole mode selects every point from first to
  // last.
  if (interval) {
    writeSelectBound(&app::Selection::min, fieldNumber(h, "edMin"));
    writeSelectBound(&app::Selection::max, fieldNumber(h, "edMax"));
  } else {
    selection().min = first();
    selection().max = last();
  }
  redraw();
}

// ---- Advanced

void advanced(const ConvDialog& d) {
  app::AppState& s = app::state();
  // An ETEND without a value counts as not chosen.
  const int held = s.ETEND.value_or(notChosen);
  // A closed curve without a chosen type proposes the cyclic one.
  const int code = d.curve && s.CYCLE.value_or(0) == 1 && held == notChosen ? cyclic : held;
  const rt::Record answer = app::runDialog("figEtend", {Value(code)});
  // Cancel keeps the previous ETEND; a confirmed answer replaces it with figEtend's type.
  if (!app::isCancelled(answer)) s.ETEND = static_cast<int>(answer.at("type").toDouble());
}

// ---- opening, OK, Cancel, record

// SELECT's bounds once the dialog has opened: a bound that Cancel finds without a value gets its value
// back, since the view and the next command read both.
using OpeningBounds = std::pair<std::optional<double>, std::optional<double>>;

void restoreEmptyBounds(const OpeningBounds& opening) {
  app::Selection& sel = selection();
  // A bound's opening value is restored when it had one; a bound that was empty at opening too
  // falls back to the curve's first or last point.
  if (!sel.min) sel.min = opening.first ? opening.first : first();
  if (!sel.max) sel.max = opening.second ? opening.second : last();
}

void fill(const ConvDialog& d, const rt::Record& h, const rt::Args& inputs) {
  // An input that is not numeric, or not a single value, is read as absent, and its field opens
  // empty.
  const auto number = [&](std::size_t i) -> std::optional<double> {
    if (!inputs[i].isNumeric() || inputs[i].numel() != 1) return std::nullopt;
    return inputs[i].toDouble();
  };
  app::setEditText(h, "edMin", textOf(number(0)));
  app::setEditText(h, "edMax", textOf(number(1)));
  app::AppState& s = app::state();
  // First and last must be single numbers; value() throws otherwise.
  s.MINX = number(2).value();
  s.MAXX = number(3).value();
  if (d.curve) {
    // The dialog opens in whole-curve mode only when both bounds equal the data's full range. For
    // example, with 100 points, 1..100 opens in whole mode and 5..100 in interval mode.
    setMode(h, !(number(0) == s.MINX && number(1) == s.MAXX));
    // Each opening resets ETEND: the curve starts with no extension chosen, which the command
    // resolves later, while the series starts at constant.
    s.ETEND = notChosen;
  } else {
    s.ETEND = constant;
  }
}

std::vector<app::DialogCheck> checks(const ConvDialog& d) {
  const auto steps = [](const rt::Record& h) { return fieldNumber(h, "edNbEtape"); };
  const auto variance = [](const rt::Record& h) { return fieldNumber(h, "edVar"); };
  const auto bounds = [](const rt::Record& h) {
    return std::pair{fieldNumber(h, "edMin"), fieldNumber(h, "edMax")};
  };
  const std::string& later = d.laterChecksTitle;
  // The checks after the filled ones dereference the bounds and numbers without testing them, so
  // they hold only once those fields are filled; they carry the later title.
  return {
      {[d](const rt::Record& h) { return boundsCommitted(d, h); }, ""},
      {[steps](const rt::Record& h) { return steps(h).has_value(); }, "Number of steps must be filled."},
      {[variance](const rt::Record& h) { return variance(h).has_value(); }, "Variance must be filled."},
      {[d, bounds](const rt::Record& h) {
         const auto [lo, hi] = bounds(h);
         return !intervalMode(d, h) || (lo && hi);
       },
       "Fields " + d.boundsName + " must be filled."},
      {[d, bounds](const rt::Record& h) {
         if (!intervalMode(d, h)) return true;
         // A closed curve accepts a part that wraps past its last point.
         if (d.curve && app::state().CYCLE.value_or(0) == 1) return true;
         const auto [lo, hi] = bounds(h);
         // Equal bounds also count as an empty interval.
         return *lo < *hi;
       },
       "Selection interval is empty.", later},
      {[d, bounds](const rt::Record& h) {
         const auto [lo, hi] = bounds(h);
         return !intervalMode(d, h) || (isWhole(*lo) && isWhole(*hi));
       },
       "Fields " + d.boundsName + " must be whole numbers.", later},
      {[steps](const rt::Record& h) { return *steps(h) >= 1; }, "Number of steps must be greater than zero.",
       later},
      {[variance](const rt::Record& h) { return *variance(h) > 0 && *variance(h) <= 1; },
       "Variance must be between ]0,1].", later},
  };
}

Value valueOf(std::optional<double> v) {
  return v ? Value(*v) : Value();
}

void readFields(const ConvDialog& d, const rt::Record& h, rt::Record& result) {
  result.set("nbEtape", valueOf(fieldNumber(h, "edNbEtape")));
  result.set("var", valueOf(fieldNumber(h, "edVar")));
  result.set("min", valueOf(fieldNumber(h, "edMin")));
  result.set("max", valueOf(fieldNumber(h, "edMax")));
  // ETEND holds the code set by fill or by Advanced; it is not a field of this dialog.
  result.set("etend", app::state().ETEND.value_or(notChosen));
  // tent is written only by the curve dialog: 1.0 when chkTent is ticked, 0.0 otherwise.
  if (d.curve) result.set("tent", app::isSelected(h, "chkTent") ? 1.0 : 0.0);
}

void registerConvDialog(const ConvDialog& d) {
  app::DialogDefinition definition;
  definition.module = d.module;
  definition.keyHandler = d.module + "_KeyPressFcn";
  definition.setsBackground = true;
  definition.opensWith = [](const rt::Args& inputs) { return inputs.size() == 4 && inputs[0].isNumeric(); };
  // There is one OpeningBounds per registered dialog, shared by its fill and onCancel; each
  // opening overwrites it.
  const auto opening = std::make_shared<OpeningBounds>();
  definition.fill = [d, opening](const rt::Record& h, const rt::Args& inputs) {
    fill(d, h, inputs);
    // This is taken after fill, so it holds the bounds setMode wrote, including first and last in
    // whole mode.
    if (d.curve) *opening = {selection().min, selection().max};
  };
  if (d.curve) definition.onCancel = [opening] { restoreEmptyBounds(*opening); };
  definition.checks = checks(d);
  definition.readFields = [d](const rt::Record& h, rt::Record& result) { readFields(d, h, result); };
  rt::Module& module = app::registerDialog(std::move(definition));
  const auto add = [&module](const char* name, int line, std::function<void(const rt::Record&)> body) {
    rt::addCallback(module, name, line, [body](const rt::CallbackArgs& a) { body(a.handles.record()); });
  };
  add("cmdMin_Callback", 20, [d](const rt::Record& h) { pick(d, beginField, h); });
  add("cmdMax_Callback", 21, [d](const rt::Record& h) { pick(d, endField, h); });
  add("edMin_Callback", 22, [d](const rt::Record& h) { boundEdited(d, beginField, h); });
  add("edMax_Callback", 23, [d](const rt::Record& h) { boundEdited(d, endField, h); });
  add("edVarPt_Callback", 24, [](const rt::Record& h) {
    // Points become a fraction of the point count; for example, 25 points over 100 give 0.25.
    app::setEditText(h, "edVar", fractionText(fieldNumber(h, "edVarPt"), pointCount()));
  });
  add("edVar_Callback", 25, [](const rt::Record& h) {
    // A fraction becomes points, rounded up; for example, 0.255 over 100 gives 26.
    app::setEditText(h, "edVarPt", pointsText(fieldNumber(h, "edVar"), pointCount()));
  });
  add("cmdAvance_Callback", 26, [d](const rt::Record&) { advanced(d); });
  // Only the curve dialog has the two mode buttons.
  if (!d.curve) return;
  add("rbPoint_Callback", 27, [](const rt::Record& h) { setMode(h, true); });
  add("rbTout_Callback", 28, [](const rt::Record& h) { setMode(h, false); });
}

}  // namespace

std::optional<double> clampedBound(std::optional<double> typed, double first, double last, bool lowerFirst) {
  if (!typed) return std::nullopt;
  const double v = *typed;
  // Typical values: with first 1 and last 100, 0 gives 1, 150 gives 100 and 50 gives nothing. The
  // order matters only when first > last, where a begin field gets first and an end field gets
  // last.
  if (lowerFirst) {
    if (v < first) return first;
    if (v > last) return last;
  } else {
    if (v > last) return last;
    if (v < first) return first;
  }
  return std::nullopt;
}

std::string fractionText(std::optional<double> points, double count) {
  return points ? rt::numberToText(*points / count) : std::string();
}

std::string pointsText(std::optional<double> fraction, double count) {
  return fraction ? rt::numberToText(std::ceil(*fraction * count)) : std::string();
}

void registerFigConvSerie() {
  registerConvDialog({"figConvSerie", 3, false, "Left and Right", "Warning !"});
}

void registerFigConvCourbe() {
  registerConvDialog({"figConvCourbe", 4, true, "Begin and End", "Warning"});
}

}  // namespace convolution
