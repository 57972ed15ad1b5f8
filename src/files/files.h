// files.h — opening and saving documents: the main window's open, save and border save commands, and
// the modules they call (litexcel, saveCourbe, getImgObj).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/modules.h"

namespace files {

// Adds the open, save and border save callbacks to figMain.
void registerFileCallbacks(rt::Module& figMain);
// Adds the modules litexcel, saveCourbe and getImgObj to the program's table of modules.
void registerFileModules();

// The commands of the main window.
void mnuOuvrir(const rt::CallbackArgs& a);
void mnuSave(const rt::CallbackArgs& a);
void mnuSaveBord(const rt::CallbackArgs& a);

// The last four characters of a file name in lower case: the ending that decides its kind.
std::string lowerEnding(const std::string& name);

// First sentence of every refusal of a text document, followed by one that names its cause.
inline constexpr const char* textFileError = "Error while reading text file.";

// The memory a curve made of an image may take, for tests that give a small one; 0 restores the
// program's memory budget. An image whose chain would take more as a curve is opened as an image.
void setImageCurveBudgetForTests(std::uint64_t bytes);

// Curves whose raster image would exceed this many pixels are refused.
inline constexpr std::int64_t maxCurvePixels = std::int64_t(1) << 28;

}  // namespace files
