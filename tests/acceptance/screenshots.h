// screenshots.h — pictures of the walk: the screen as the user sees it, saved as NAME.png in the folder
// named by MORVALIS_SCREENSHOTS (nothing is saved when it is not set).
#pragma once

#include <string>

namespace acceptance {

// Lets the windows paint, then saves the whole screen (on a real display) or the active window (on the
// offscreen platform, which has no screen to grab). Returns the path written, or "" when none.
std::string screenshot(const std::string& name);

}  // namespace acceptance
