// centreChooser.h — the centre of an analysis asked as an image pixel: typed, picked on the main image or
// taken as the centre of the objects of the selection, and marked by a cross on the main image.
//
// The centre exists only as the texts of the fields edX (column) and edY (row) of the dialog: every
// reader reads them anew, so a centre written into them keeps only the digits its text shows while the
// cross is drawn at the number itself. The lacunarity, radial and network dialogs each add these
// callbacks to their own module, acting on their own window.
#pragma once

#include <optional>
#include <string>

#include "main/dialogBase.h"
#include "runtime/Value.h"

namespace rt {
class Module;
}

namespace dialogs {

// How one dialog's chooser differs from the others'.
struct CentreChooser {
  std::string window;           // the dialog's module and window tag
  std::string noObjectMessage;  // refusal of the centre of objects; "" when the dialog has no such button
  bool busyPointer = false;     // the watch pointer over the dialog while the centre of objects is found
  bool floorsPick = false;      // a picked pixel is rounded down to whole numbers
};

// Adds edX_Callback, edY_Callback, cmdPointeur_Callback and, with a refusal text, cmdBarycentre_Callback.
void addCentreChooser(rt::Module& module, const CentreChooser& chooser, int firstLine);

// Whether the dialog still waits for its answer. A field left as its window closes after OK or Cancel
// reports its edit then: that edit must not draw marks the ending has just kept or erased.
bool isAnswering(const rt::Record& handles, const std::string& window);

struct Centre {
  double x = 0;  // column, 1-based
  double y = 0;  // row, 1-based
};

// The centre the two fields hold; none unless each holds one finite number.
std::optional<Centre> typedCentre(const rt::Record& handles);

// Whether a centre lies on a pixel of an image of that many columns and rows (1-based, fractions
// allowed between them).
bool insideImage(Centre centre, double width, double height);

// Writes a centre into the two fields (the default number-to-text conversion).
void writeCentre(const rt::Record& handles, Centre centre);

// Draws and erases the centre cross through affCarte (which prints its own errors).
void drawCross(Centre centre);
void eraseCross();

// The two OK checks the centre dialogs share, in their order: both fields filled, then the centre inside
// the image WIDTH × HEIGHT stored when the dialog opened. The second message's wording differs by dialog.
app::DialogCheck centreFilledCheck();
app::DialogCheck centreInsideCheck(std::string message);

// What the three centre dialogs declare alike: the key handler named after the module, the two checks,
// the record's x and y, Cancel erasing the cross.
app::DialogDefinition centreDialog(const std::string& module, std::string outsideMessage);

// Stores the image's width and height, the two inputs of the lacunarity and radial dialogs, for OK.
void storeImageSize(const rt::Args& inputs);

// The confirmed record's x and y, as the fields read when the wait ends (checked by OK).
void readCentre(const rt::Record& handles, rt::Record& result);

// The number a field reads as, or an empty value for a field that does not hold one number.
rt::Value fieldValue(const rt::Record& handles, const std::string& tag);

}  // namespace dialogs
