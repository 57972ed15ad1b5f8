// transcription.h — the dilated image as objects: the transcription from the dilation menu, the box of
// its counts and the view of every border point.
#pragma once

#include <string>

#include "kernels/transcription.h"
#include "runtime/modules.h"

namespace analysis {

// The counts of a transcription as the information box shows them, five lines without a final line end.
std::string dilationInfoText(const kernels::DilatInfo& info);

// figMain_mnuTrans_Callback: transcribes IMGDILAT behind the progress window into ATTR's border points and
// objects and DILATINFO; when the image has rows, no object is selected and the dilation menu offers the
// commands that read the objects in place of the transcription.
void transcriptionCommand(const rt::CallbackArgs& args);

// figMain_mnuDilatInfo_Callback: the counts of the last transcription in a box the command waits on.
void dilationInfoCommand(const rt::CallbackArgs& args);

// figMain_mnuPointLim_Callback: every border point as one red dot over the image view, drawn over what it
// shows; no object is selected afterwards and the border save is offered.
void borderPointsCommand(const rt::CallbackArgs& args);

// The callbacks above and the object selection in the main window's module; the module selectObj.
void registerObjectCommands(rt::Module& figMain);

}  // namespace analysis
