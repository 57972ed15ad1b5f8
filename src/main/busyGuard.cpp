#include "main/busyGuard.h"

#include "runtime/workerWait.h"

namespace app {

namespace {

constexpr const char* guarded[] = {
    "figMain_mnuOuvrir_Callback",
    "mnuPropriete_Callback",
    "mnuPref_Callback",
    "figMain_mnuFermer_Callback",
    "figMain_mnuQuitter_Callback",
    "figMain_CloseRequestFcn",
    "figMain_mnuRadiale_Callback",
    "figMain_mnuConvGauss_Callback",
    "figMain_mnuDilatation_Callback",
    "figMain_mnuCorrelation_Callback",
    "mnuCorrelationMulti_Callback",
    "mnuBoxMulti_Callback",
    "figMain_mnuBoxCounting_Callback",
    "figMain_mnuAgregat_Callback",
    "figMain_mnuLacune_Callback",
    "mnuReseau_Callback",
    "figMain_mnuCourbeConv_Callback",
    "figMain_mnuAffImgSrc_Callback",
    "figMain_mnuAffichDilat_Callback",
    "figMain_mnuAffCourbe_Callback",
    "figMain_mnuAffichEtend_Callback",
    "figMain_mnuAffichX_Callback",
    "figMain_mnuAffichY_Callback",
    "figMain_mnuAffichBoite_Callback",
    "mnuAffCouv_Callback",
    "figMain_mnuDilatInfo_Callback",
    "figMain_mnuPointLim_Callback",
    "figMain_mnuSelectObj_Callback",
    "figMain_mnuTrans_Callback",
    "figMain_mnuDilatPas_Callback",
    "mnu_BoxContinue_Callback",
    "figMain_mnuSelectTout_Callback",
    "figMain_mnuCoord_Callback",
};

}  // namespace

void guardWhileBusy(rt::Module& figMain) {
  for (const char* name : guarded) {
    const rt::FunctionEntry* entry = figMain.findLocal(name);
    if (entry == nullptr) throw rt::RuntimeError(std::string("figMain has no function ") + name + ".");
    auto body = entry->body;
    figMain.addLocal(name, entry->inputs, entry->outputs, entry->line,
                     [body](const rt::Args& args, int resultsAsked) -> rt::Results {
                       if (rt::workerWaitRunning()) return {};
                       return body(args, resultsAsked);
                     });
  }
}

}  // namespace app
