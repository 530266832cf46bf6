// The parameter palette's step machine: the view of each step, validation on every edit, Back keeping
// rejected text, Ctrl+Enter accepting the remaining steps, and the arguments handed over at the end.
#include <gtest/gtest.h>

#include "frontend/actions/parameter_steps.h"

namespace {

namespace M = ParameterStepMachine;
using Param = ActionManager::ActionParam;

// A parameter that accepts digits only, so the empty text and "-1" are both rejected. The
// validator returns nothing for accepted text and the message to show for rejected text. Without
// an initial text, get_initial_value stays unset, which is a case the machine has to handle.
Param integer(std::string key, std::string initial = {}) {
  Param p;
  p.key = key;
  p.name = "The " + key;
  p.validator = [](std::string_view v) -> std::optional<std::string> {
    if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos)
      return "Value must be an integer.";
    return std::nullopt;
  };
  if (!initial.empty()) p.get_initial_value = [initial] { return initial; };
  return p;
}

TEST(ParameterSteps, OneParameterIsStepOneOfOneWithFinish) {
  // start gives back the state by value, and the other calls change that state in place.
  auto s = M::start("A>#B", {integer("count", "1")});
  EXPECT_EQ(s.label, "The count:");
  EXPECT_EQ(s.counter, "Step 1/1");
  EXPECT_FALSE(s.back_enabled);
  EXPECT_EQ(s.next_text, "Finish");
  EXPECT_EQ(s.value, "1");
  EXPECT_TRUE(s.next_enabled);
  EXPECT_EQ(s.message, "✔️ Press Enter to confirm.");

  // edit returns whether the text was accepted and sets the message and next_enabled to match.
  EXPECT_FALSE(M::edit(s, "abc"));
  EXPECT_EQ(s.message, "⚠️ Value must be an integer.");
  EXPECT_FALSE(s.next_enabled);
  M::go_next(s);  // rejected: stays
  EXPECT_FALSE(s.finished);
  EXPECT_TRUE(M::edit(s, "5"));
  M::go_next(s);
  EXPECT_TRUE(s.finished);
  // Arguments are stored under the parameter's key, not its displayed name, and as the text that
  // was typed.
  EXPECT_EQ(s.args, (ActionArgumentMap{{"count", "5"}}));
}

TEST(ParameterSteps, InitialValueIsValidatedAtOnce) {
  auto empty = M::start("A>#B", {integer("n")});  // no initial value: starts empty, rejected
  EXPECT_EQ(empty.value, "");
  EXPECT_FALSE(empty.next_enabled);
  // An initial value gets no trust: it is shown as it is but rejected like typed text, and it does
  // not reach args.
  auto bad = M::start("A>#B", {integer("n", "x")});
  EXPECT_EQ(bad.value, "x");
  EXPECT_FALSE(bad.next_enabled);
  EXPECT_TRUE(bad.args.empty());
}

TEST(ParameterSteps, BackKeepsRejectedTextAndForwardShowsItAgain) {
  auto s = M::start("A>#B", {integer("a", "1"), integer("b", "2"), integer("c", "3")});
  EXPECT_EQ(s.next_text, "Next");
  M::edit(s, "10");
  M::go_next(s);
  EXPECT_EQ(s.counter, "Step 2/3");
  EXPECT_TRUE(s.back_enabled);
  // Rejected text blocks go_next but not go_back, so it has to be kept for the step to show again.
  M::edit(s, "oops");
  M::go_back(s);
  EXPECT_EQ(s.counter, "Step 1/3");
  EXPECT_EQ(s.value, "10");  // the value entered before, not the initial one
  // Step 1 still holds the valid "10", so this moves on; step 2 then comes back with its text
  // checked again, which is why next_enabled is false.
  M::go_next(s);
  EXPECT_EQ(s.value, "oops");
  EXPECT_FALSE(s.next_enabled);
  M::go_back(s);
  M::go_back(s);  // at step 1: nothing
  EXPECT_EQ(s.counter, "Step 1/3");
}

TEST(ParameterSteps, CtrlEnterAcceptsRemainingStepsAndStopsAtTheFirstRejected) {
  auto all = M::start("A>#B", {integer("a", "1"), integer("b", "2")});
  M::accept_remaining(all);
  EXPECT_TRUE(all.finished);
  EXPECT_EQ(all.args, (ActionArgumentMap{{"a", "1"}, {"b", "2"}}));

  // Step a is accepted and b stops the run, so c is not reached although its "3" is valid. The
  // view stays on the rejected step.
  auto stops = M::start("A>#B", {integer("a", "1"), integer("b", "x"), integer("c", "3")});
  M::accept_remaining(stops);
  EXPECT_FALSE(stops.finished);
  EXPECT_EQ(stops.counter, "Step 2/3");
  EXPECT_FALSE(stops.next_enabled);

  // The current step is checked like the rest, so a rejected one keeps the machine where it is.
  auto rejected_now = M::start("A>#B", {integer("a", "z"), integer("b", "2")});
  M::accept_remaining(rejected_now);
  EXPECT_EQ(rejected_now.counter, "Step 1/2");
}

TEST(ParameterSteps, HintsAreRefilledOnEveryEdit) {
  Param p = integer("n", "1");
  int calls = 0;
  // Counts through a reference to the local, so calls made by the machine's own copy of the
  // parameter are counted too.
  p.get_hints = [&calls](std::string_view text) {
    ++calls;
    return std::vector<std::string>{std::string(text) + "0", std::string(text) + "1"};
  };
  auto s = M::start("A>#B", {p});
  EXPECT_EQ(s.hints, (std::vector<std::string>{"10", "11"}));
  M::edit(s, "7");
  EXPECT_EQ(s.hints, (std::vector<std::string>{"70", "71"}));
  M::edit(s, "bad");  // hints come also for rejected text
  EXPECT_EQ(s.hints.size(), 2u);
  // One call from start and one from each of the two edits.
  EXPECT_EQ(calls, 3);
}

}  // namespace
