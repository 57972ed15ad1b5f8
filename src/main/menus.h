// menus.h — the main window's menus for the document shown, the open analysis and point picking.
#pragma once

#include <string>

#include "runtime/Value.h"

namespace app {

// The menus for what the main window shows (affType: the AFFICH code) and the kind of document
// (dataType: the DATATYPE code), on the window whose handles record is `h`.
void afficheMenu(int affType, int dataType, const rt::Record& h);

// The items of the Display menu for an analysis code (ANALYSE).
void menuAffichage(int analyse);

// Hides ("off") or shows ("on") the main menus around point picking.
void affMenu(const std::string& type);

}  // namespace app
