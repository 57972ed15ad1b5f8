/*
 * Keeps the single shared state; resetState assigns a fresh default one.
 */
#include "main/AppState.h"

namespace app {

namespace {
AppState theState;
}

AppState& state() {
  return theState;
}

void resetState() {
  theState = AppState();
}

}  // namespace app
