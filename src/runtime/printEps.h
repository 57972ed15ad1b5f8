// printEps.h — a window printed as level-2 colour Encapsulated PostScript.
#pragma once

#include <QByteArray>
#include <QWidget>
#include <string>

namespace rt {

// Prints the window as it is shown (menu bar, controls, axes) into an EPS file of its size in points,
// one point per pixel. The axes and texts stay vectors. An existing file is replaced whole; on failure
// a RuntimeError is raised and no file, or the former one, is left.
void printEps(QWidget* window, const std::string& path);

// The window as the SVG document the EPS picture is drawn from: each widget's painting clipped to the
// widget, and its texts to where it shows them (a text field's contents).
QByteArray windowPicture(QWidget* window);

}  // namespace rt
