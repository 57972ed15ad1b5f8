// figTraite.h — the progress window: a text line for the progress and a button that asks to stop.
#pragma once

#include <atomic>
#include <string>

namespace analysis {

// Adds the module figTraite. Called without arguments it opens the window (reused when open), clears
// ANNUL and keeps the window's handles in HTRAITE; its operations refresh, affiche, done and isCancel
// and its callbacks are reached by name.
void registerFigTraite();

// The stop flag of the job that runs behind the window: the button and the close box set it as well as
// ANNUL. nullptr when no job listens.
void setStopFlag(std::atomic<bool>* flag);

// The progress text: step × 100 / total rounded half away from zero, then " %" ("42 %").
std::string percentText(double step, double total);

}  // namespace analysis
