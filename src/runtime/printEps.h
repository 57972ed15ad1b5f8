// printEps.h — a window printed as level-2 colour Encapsulated PostScript.
#pragma once

#include <QWidget>
#include <string>

namespace rt {

// Prints the window as it is shown (menu bar, controls, axes) into an EPS file of its size in points,
// one point per pixel. The axes and texts stay vectors; each widget is drawn within itself and a text
// field's text within its contents, as on screen. An existing file is replaced whole; on failure
// a RuntimeError is raised and no file, or the former one, is left.
void printEps(QWidget* window, const std::string& path);

}  // namespace rt
