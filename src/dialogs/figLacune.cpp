/*
 * Registers the lacunarity dialog on the shared centre dialog. It opens only with two inputs,
 * passes them to storeImageSize, and reads the centre and the four size fields into its result.
 * Editing the size redraws the frame around a typed centre and refills the three fields derived
 * from it. Cancelling erases the cross and the frame.
 */
#include "dialogs/figLacune.h"

#include "dialogs/centreChooser.h"
#include "main/dialogBase.h"
#include "runtime/format.h"
#include "runtime/modules.h"

namespace dialogs {

namespace {

using rt::Value;

const char* const module = "figLacune";

// The frame follows the size only: a later change of the centre moves the cross and leaves the frame.
void txtTaille_Callback(const rt::CallbackArgs& a) {
  const rt::Record& h = a.handles.record();
  if (!isAnswering(h, module)) return;
  const auto taille = rt::textToNumber(app::editText(h, "txtTaille"));
  // Without a typed centre no frame is drawn, but the derived fields below are still refilled.
  if (const auto centre = typedCentre(h))
    rt::callByName("affCarte",
                   {Value("cadre"), Value(centre->x), Value(centre->y), fieldValue(h, "txtTaille")}, 0);
  const DerivedSizes sizes = derivedSizes(taille);
  app::setEditText(h, "txtTailleMin", sizes.tailleMin);
  app::setEditText(h, "txtMin", sizes.min);
  app::setEditText(h, "txtMax", sizes.max);
}

void readFields(const rt::Record& h, rt::Record& result) {
  readCentre(h, result);
  result.set("taille", fieldValue(h, "txtTaille"));
  result.set("taillemin", fieldValue(h, "txtTailleMin"));
  result.set("min", fieldValue(h, "txtMin"));
  result.set("max", fieldValue(h, "txtMax"));
}

void eraseMarks() {
  eraseCross();
  rt::callByName("affCarte", {Value("effaceCadre")}, 0);
}

}  // namespace

DerivedSizes derivedSizes(std::optional<double> taille) {
  // Without a number all three fields are emptied; a size of 10 fills them with the texts of 9, 9
  // and 10.
  if (!taille) return {};
  return {rt::numberToText(*taille - 1), rt::numberToText(*taille - 1), rt::numberToText(*taille)};
}

void registerFigLacune() {
  app::DialogDefinition definition = centreDialog(module, "Centre coordinate is out of image.");
  definition.setsBackground = true;
  definition.opensWith = [](const rt::Args& inputs) { return inputs.size() == 2; };
  definition.fill = [](const rt::Record&, const rt::Args& inputs) { storeImageSize(inputs); };
  definition.readFields = readFields;
  definition.onCancel = eraseMarks;
  rt::Module& m = app::registerDialog(std::move(definition));
  addCentreChooser(m, {module, "No point in selection area.", false, false}, 40);
  rt::addCallback(m, "txtTaille_Callback", 80, txtTaille_Callback);
}

}  // namespace dialogs
