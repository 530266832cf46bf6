#pragma once
// The parameter palette's step machine: one step per parameter of an action, the value checked by the
// parameter's validator on every edit, Back keeping what was typed, and the collected arguments handed
// to the registry once the last step is confirmed. The window (parameter_palette_win32.cpp) copies
// the texts below into its controls after each call.
//
// Threads: the GUI thread only.
#include <cstddef>
#include <string>
#include <vector>

#include "frontend/actions/action_manager.h"

struct ParameterSteps {
  std::string path;
  std::vector<ActionManager::ActionParam> params;
  std::size_t step = 0;
  ActionArgumentMap args;
  // What the window shows.
  std::string label;    // "{name}:"
  std::string counter;  // "Step i/n"
  std::string value;    // the edit field's text
  std::string message;  // the validator's verdict
  std::vector<std::string> hints;
  bool back_enabled = false;
  bool next_enabled = false;
  std::string next_text;  // "Next" or "Finish"
  bool finished = false;  // the last step was confirmed; `args` is complete
};

namespace ParameterStepMachine {

// A fresh machine for the action's parameters, showing step 1.
ParameterSteps start(std::string path, std::vector<ActionManager::ActionParam> params);
// Fills the view of the current step: the value is the argument collected earlier, else the initial
// value, else empty; then validates it.
void show_step(ParameterSteps& s);
// The user changed the text: refills the hints, runs the validator, stores a valid value.
bool edit(ParameterSteps& s, std::string text);
// Validates `s.value` (hints refilled); on success the value becomes the step's argument.
bool validate(ParameterSteps& s);
// Enter, Next or the second X button: stays on a rejected value, else advances or finishes.
void go_next(ParameterSteps& s);
// Back: keeps the current text, valid or not, and shows the step before.
void go_back(ParameterSteps& s);
// Ctrl+Enter: confirms this and every remaining step with the values they would show, stopping at the
// first rejected one; finishes when all validate.
void accept_remaining(ParameterSteps& s);

}  // namespace ParameterStepMachine
