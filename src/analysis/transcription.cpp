#include "analysis/transcription.h"

#include "analysis/commandFrame.h"
#include "analysis/selectObj.h"
#include "kernels/parallel.h"
#include "main/AppState.h"
#include "runtime/axes.h"
#include "runtime/busyPointer.h"
#include "runtime/dialogs.h"
#include "runtime/errorTexts.h"
#include "runtime/objects.h"
#include "view/affCarte.h"

namespace analysis {

namespace {

using app::state;

const kernels::DilatInfo& lastDilationInfo() {
  const auto& info = state().DILATINFO;
  if (!info) throw rt::RuntimeError(rt::notOpenText("dilation", "Dilation"));
  return *info;
}

}  // namespace

std::string dilationInfoText(const kernels::DilatInfo& info) {
  return "Total area : " + std::to_string(info.nbPt) + " points\nBorder length : " + std::to_string(info.nbPtLim) +
         " points\nObjects : " + std::to_string(info.nbObj) + "\nClusters: " + std::to_string(info.nbMasse) +
         "\nLacunas : " + std::to_string(info.nbIlot);
}

void transcriptionCommand(const rt::CallbackArgs& a) {
  app::AppState& s = state();
  kernels::Transcription result;
  {
    ProgressWindow progress(false);
    // The dilation menu's commands wait meanwhile (busy guard): IMGDILAT stays as the kernel reads it.
    result = runKernel(progress, "the transcription", [&](const kernels::Control&) {
      kernels::Transcription t = kernels::transcribe(s.IMGDILAT);
      // The rows are kept until the next transcription: without the room they grew into (a row whose
      // pixels bound several objects outgrows its first guess), each record holds its own 16 bytes.
      kernels::parallelRows(0, static_cast<std::int64_t>(t.ptLim.size()), [&](int, std::int64_t r0, std::int64_t r1) {
        for (auto y = static_cast<std::size_t>(r0); y < static_cast<std::size_t>(r1); ++y)
          if (t.ptLim[y].capacity() > t.ptLim[y].size()) t.ptLim[y].shrink_to_fit();
      });
      return t;
    });
  }
  // After an erosion no analysis is open and ATTR may be empty: it then holds the transcription alone.
  if (!s.ATTR) s.ATTR = app::Attr{};
  s.ATTR->objects = app::ObjectAttr{std::move(result.ptLim), std::move(result.obj)};
  s.DILATINFO = result.info;
  if (s.ATTR->objects->ptLim.empty()) return;
  setSelectedObject(0);
  const rt::Record& h = a.handles.record();
  rt::setVisible(rt::taggedObject(h, "mnuTranscription"), false);
  for (const char* tag : {"mnuDilatInfo", "mnuPointLim", "mnuSelectObj"})
    rt::setVisible(rt::taggedObject(h, tag), true);
}

void dilationInfoCommand(const rt::CallbackArgs&) {
  rt::dialogs().message(dilationInfoText(lastDilationInfo()), "Informations", rt::BoxWait::UntilClosed);
}

void borderPointsCommand(const rt::CallbackArgs& a) {
  const rt::BusyPointer busy(mainWindow());
  const kernels::Count expected = lastDilationInfo().nbPtLim;
  const app::ObjectAttr& transcription = transcribedObjects();
  Dots dots;
  dots.x.reserve(static_cast<std::size_t>(std::max<kernels::Count>(expected, 0)));
  dots.y.reserve(dots.x.capacity());
  for (const auto& row : transcription.ptLim)
    for (const kernels::BorderPoint& p : row) {
      dots.x.push_back(p.x);
      dots.y.push_back(p.y);
    }
  addDots(view::imageAxes(), std::move(dots), QColor::fromRgbF(1, 0, 0));
  setSelectedObject(0);
  rt::setVisible(rt::taggedObject(a.handles.record(), "mnuSaveBord"), true);
}

void registerObjectCommands(rt::Module& figMain) {
  rt::addCallback(figMain, "figMain_mnuTrans_Callback", 13, transcriptionCommand);
  rt::addCallback(figMain, "figMain_mnuDilatInfo_Callback", 13, dilationInfoCommand);
  rt::addCallback(figMain, "figMain_mnuPointLim_Callback", 13, borderPointsCommand);
  rt::addCallback(figMain, "figMain_mnuSelectObj_Callback", 13, selectObjectCommand);
  registerSelectObj();
}

}  // namespace analysis
