/*
 * Walks through an action's parameters, with the view texts and collected arguments in one
 * ParameterSteps that the functions change in place. Each newly shown step goes through show_step,
 * which ends in validate, so the verdict and next_enabled match the value on display. Both
 * validate and go_back write to args, and advance alone sets finished, after which the moves do
 * nothing.
 */
#include "frontend/actions/parameter_steps.h"

#include <fmt/format.h>

namespace ParameterStepMachine {

ParameterSteps start(std::string path, std::vector<ActionManager::ActionParam> params) {
  ParameterSteps s;
  s.path = std::move(path);
  s.params = std::move(params);
  if (!s.params.empty()) show_step(s);
  return s;
}

void show_step(ParameterSteps& s) {
  const auto& p = s.params[s.step];
  s.label = fmt::format("{}:", p.name);
  s.counter = fmt::format("Step {}/{}", s.step + 1, s.params.size());
  if (const auto it = s.args.find(p.key); it != s.args.end()) s.value = it->second;
  else if (p.get_initial_value) s.value = p.get_initial_value();
  else s.value.clear();
  s.message.clear();
  s.back_enabled = s.step > 0;
  // With three parameters, step 2 is the last: 2 + 1 >= 3 gives "Finish".
  s.next_text = s.step + 1 >= s.params.size() ? "Finish" : "Next";
  validate(s);
}

bool validate(ParameterSteps& s) {
  const auto& p = s.params[s.step];
  s.hints.clear();
  if (p.get_hints) s.hints = p.get_hints(s.value);
  if (const auto error = p.validator ? p.validator(s.value) : std::nullopt) {
    s.message = fmt::format("⚠️ {}", *error);
    s.next_enabled = false;
    return false;
  }
  // Reached only by an accepted value; a rejected one leaves any earlier argument in place.
  s.args[p.key] = s.value;
  s.message = "✔️ Press Enter to confirm.";
  s.next_enabled = true;
  return true;
}

bool edit(ParameterSteps& s, std::string text) {
  s.value = std::move(text);
  return validate(s);
}

namespace {
// Advances past a validated step; true when that was the last one.
bool advance(ParameterSteps& s) {
  ++s.step;
  if (s.step >= s.params.size()) {
    // Back into range, so that params[step] stays valid once finished: with three parameters, 3
    // becomes 2.
    s.step = s.params.size() - 1;
    s.finished = true;
    return true;
  }
  show_step(s);
  return false;
}
}  // namespace

void go_next(ParameterSteps& s) {
  if (s.finished || !validate(s)) return;
  advance(s);
}

void go_back(ParameterSteps& s) {
  if (s.finished || s.step == 0) return;
  // This may store a rejected text, but the step is validated again before go_next can pass it.
  s.args[s.params[s.step].key] = s.value;
  --s.step;
  show_step(s);
}

void accept_remaining(ParameterSteps& s) {
  if (s.finished || !validate(s)) return;
  while (!advance(s)) {
    if (!s.next_enabled) return;  // show_step validated the step's value and rejected it
  }
}

}  // namespace ParameterStepMachine
