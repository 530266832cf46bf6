// What the controller window shows for a value: the next frame's autofire on the window's own value,
// a pushed value as it is, a playing combo in place of the buttons (or of everything with stick data),
// and the check states (indeterminate only where autofire alone presses).
#include <gtest/gtest.h>

#include "plugins/input/controller_rules.h"

namespace {

constexpr uint32_t A = 1u << 7, B = 1u << 6, Z = 1u << 5, START = 1u << 4;

uint32_t stick(int x, int y) {
  return ((static_cast<uint32_t>(x) & 0xFF) << 16) | ((static_cast<uint32_t>(y) & 0xFF) << 24);
}

InputCheck check_of(const InputDisplay& d, int bit) {
  for (size_t i = 0; i < k_input_buttons.size(); ++i)
    if (k_input_buttons[i].bit == bit) return d.checks[i];
  ADD_FAILURE() << "no button for bit " << bit;
  return InputCheck::cleared;
}

class Display : public ::testing::Test {
 protected:
  void SetUp() override {
    w.held = 0;
    w.autofire[0] = w.autofire[1] = 0;
    w.combos.clear();
    w.combo_mode = 0;
    w.combo_index = -1;
    w.combo_position = 0;
    w.combo_paused = false;
  }
  ControllerWindow w;
};

TEST_F(Display, OwnValueShowsTheNextFramesAutofire) {
  w.autofire[0] = B;  // even frames
  w.autofire[1] = Z;  // odd frames
  const uint32_t v = A | stick(10, -20);
  // Counter odd: the next frame is even.
  InputDisplay d = input_display_for(w, v, true, 5);
  EXPECT_EQ(d.shown, v | B);
  EXPECT_EQ(d.autofire_shown, B);
  EXPECT_EQ(d.x, 10);
  EXPECT_EQ(d.y, -20);
  EXPECT_EQ(check_of(d, 7), InputCheck::checked);
  EXPECT_EQ(check_of(d, 6), InputCheck::indeterminate);
  EXPECT_EQ(check_of(d, 5), InputCheck::cleared);
  // Counter even: the next frame is odd.
  d = input_display_for(w, v, true, 6);
  EXPECT_EQ(d.shown, v | Z);
  EXPECT_EQ(check_of(d, 5), InputCheck::indeterminate);
  EXPECT_EQ(check_of(d, 6), InputCheck::cleared);
}

TEST_F(Display, PushedValueIsShownWithoutAutofire) {
  w.autofire[0] = w.autofire[1] = B;
  const InputDisplay d = input_display_for(w, A | stick(-128, 127), false, 3);
  EXPECT_EQ(d.shown, A | stick(-128, 127));
  EXPECT_EQ(d.autofire_shown, 0u);
  EXPECT_EQ(d.x, -128);
  EXPECT_EQ(d.y, 127);
  EXPECT_EQ(check_of(d, 6), InputCheck::cleared);
  EXPECT_EQ(check_of(d, 7), InputCheck::checked);
}

TEST_F(Display, AButtonBothHeldAndAutofiredShowsChecked) {
  w.autofire[0] = A;
  const InputDisplay d = input_display_for(w, A, true, 1);
  EXPECT_EQ(check_of(d, 7), InputCheck::checked);
}

TEST_F(Display, APlayingComboReplacesTheButtonsOrTheWholeSample) {
  w.autofire[0] = w.autofire[1] = B;
  w.combos = {{"buttons", {Z, START}}, {"stick", {A, stick(50, 60) | Z}}};
  w.combo_mode = 1;
  w.combo_index = 0;
  w.combo_position = 1;
  const uint32_t v = A | stick(3, 4);
  InputDisplay d = input_display_for(w, v, true, 1);
  EXPECT_EQ(d.shown, START | stick(3, 4));  // the window's stick stays, its buttons and autofire go
  EXPECT_EQ(d.autofire_shown, 0u);
  EXPECT_EQ(check_of(d, 7), InputCheck::cleared);
  EXPECT_EQ(check_of(d, 4), InputCheck::checked);

  w.combo_index = 1;
  d = input_display_for(w, v, true, 1);
  EXPECT_EQ(d.shown, stick(50, 60) | Z);
  EXPECT_EQ(d.x, 50);

  // Paused: the window's own value with autofire again.
  w.combo_paused = true;
  d = input_display_for(w, v, true, 1);
  EXPECT_EQ(d.shown, v | B);
  // A pushed value ignores the combo.
  w.combo_paused = false;
  EXPECT_EQ(input_display_for(w, v, false, 1).shown, v);
}

TEST_F(Display, AComboThatNoLongerFitsIsNotRead) {
  w.combo_mode = 1;
  w.combo_index = 4;  // past the end of the list
  EXPECT_EQ(input_display_for(w, A, true, 0).shown, A);
  w.combos = {{"empty", {}}};
  w.combo_index = 0;
  const InputDisplay d = input_display_for(w, A, true, 0);
  EXPECT_EQ(d.shown, A);
  EXPECT_EQ(d.autofire_shown, 0u);
}

}  // namespace
