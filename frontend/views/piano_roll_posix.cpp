// Without Windows the piano roll has no window; its model still follows the engine for the tests.
#include "frontend/views/piano_roll.h"

namespace PianoRoll {

void show() {}

HWND__* get_hwnd() {
  return nullptr;
}

}  // namespace PianoRoll
