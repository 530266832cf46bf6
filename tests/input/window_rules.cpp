// The controller window's rules: clicks and secondary presses on the buttons (with the sampling that
// follows them), typed positions, nudges, the centre button, the options menu, the layout's sizes and
// the sensitivity sliders' scale.
#include <gtest/gtest.h>

#include "plugins/input/controller_rules.h"
#include "plugins/input/input_config.h"
#include "plugins/input/input_devices.h"

namespace {

constexpr uint32_t A = 1u << 7, B = 1u << 6;
constexpr int k_a_bit = 7;

uint32_t stick(int x, int y) {
  return ((static_cast<uint32_t>(x) & 0xFF) << 16) | ((static_cast<uint32_t>(y) & 0xFF) << 24);
}
int8_t x_of(uint32_t w) {
  return static_cast<int8_t>(w >> 16);
}

class WindowRules : public ::testing::Test {
 protected:
  void SetUp() override {
    input_config() = InputConfig{};
    for (int vk = 0; vk < 256; ++vk) input_fake_key(vk, false);
    input_frame_counter() = 0;
    w = &input_window(2);
    std::lock_guard lock(w->state_mutex);
    w->held = 0;
    w->autofire[0] = w->autofire[1] = 0;
    w->combo_mode = 0;
  }
  uint32_t sample_at(uint64_t counter) {
    input_frame_counter() = counter;
    uint32_t out = 0;
    input_controller_get_keys(*w, &out);
    return out;
  }
  ControllerWindow* w = nullptr;
};

TEST_F(WindowRules, PrimaryClicks) {
  // A free button becomes held (its box now shows checked).
  EXPECT_EQ(input_click_button(*w, k_a_bit, true), A);
  // A held one is released (the box moved on to indeterminate).
  EXPECT_EQ(input_click_button(*w, k_a_bit, false), 0u);
  // An autofire one becomes held whatever its box shows, and autofire is gone from both masks.
  w->autofire[1] = A | B;
  EXPECT_EQ(input_click_button(*w, k_a_bit, false), A);
  EXPECT_EQ(w->autofire[0], 0u);
  EXPECT_EQ(w->autofire[1], B);
}

TEST_F(WindowRules, SecondaryPressTogglesAutofireFromTheNextFrame) {
  w->held = A;
  // Odd counter: the next frame is even, so the even mask takes the button (and the hold goes).
  EXPECT_EQ(input_toggle_autofire(*w, k_a_bit, 3), 0u);
  EXPECT_EQ(w->autofire[0], A);
  EXPECT_EQ(w->autofire[1], 0u);
  EXPECT_EQ(sample_at(4) & A, A);
  EXPECT_EQ(sample_at(5) & A, 0u);
  EXPECT_EQ(sample_at(6) & A, A);
  // A second press clears both masks.
  w->autofire[1] = A;
  input_toggle_autofire(*w, k_a_bit, 6);
  EXPECT_EQ(w->autofire[0] | w->autofire[1], 0u);
  // Even counter: the odd mask.
  input_toggle_autofire(*w, k_a_bit, 6);
  EXPECT_EQ(w->autofire[1], A);
  EXPECT_EQ(sample_at(7) & A, A);
}

TEST_F(WindowRules, ClearAndCentre) {
  w->held = A | stick(40, -40);
  w->autofire[0] = B;
  w->autofire[1] = B;
  InputConfig c;
  c.disallow_joystick_reset = 1;
  EXPECT_FALSE(input_centre_stick(*w, c));
  EXPECT_EQ(w->held, A | stick(40, -40));
  c.disallow_joystick_reset = 0;
  EXPECT_TRUE(input_centre_stick(*w, c));
  EXPECT_EQ(w->held, A);
  EXPECT_EQ(input_clear_all(*w), 0u);
  EXPECT_EQ(w->autofire[0] | w->autofire[1] | w->held, 0u);
}

TEST(WindowRulesText, TypedPositions) {
  struct Case {
    const char* text;
    std::optional<int8_t> want;
  } cases[] = {
      {"300", 44},         {"-129", 127},      {"-5x", -5},           {"  +12", 12},
      {"127", 127},        {"-128", -128},     {"abc", std::nullopt}, {"", std::nullopt},
      {"-", std::nullopt}, {"00000001000", 0},  // only the first 7 characters are read: "0000000"
  };
  for (const Case& c : cases) EXPECT_EQ(input_parse_position(c.text), c.want) << '"' << c.text << '"';
}

TEST_F(WindowRules, TypingChangesOnlyWhenANumberIsRead) {
  w->held = A | stick(9, 9);
  EXPECT_TRUE(input_type_position(*w, 16, "300"));
  EXPECT_EQ(w->held, A | stick(44, 9));
  EXPECT_FALSE(input_type_position(*w, 16, "44"));  // no change
  EXPECT_FALSE(input_type_position(*w, 24, "abc"));
  EXPECT_FALSE(input_type_position(*w, 24, ""));
  EXPECT_EQ(w->held, A | stick(44, 9));
  EXPECT_TRUE(input_type_position(*w, 24, "-5x"));
  EXPECT_EQ(w->held, A | stick(44, -5));
}

TEST_F(WindowRules, NudgeSteps) {
  EXPECT_EQ(input_nudge_step(true), 1);
  EXPECT_EQ(input_nudge_step(false), -1);
  input_fake_key(0x11, true);  // Ctrl
  EXPECT_EQ(input_nudge_step(true), 2);
  input_fake_key(0x12, true);  // and Alt
  EXPECT_EQ(input_nudge_step(true), 8);
  EXPECT_EQ(input_nudge_step(false), -8);
  input_fake_key(0x11, false);
  EXPECT_EQ(input_nudge_step(true), 4);
  input_fake_key(0x12, false);

  w->held = stick(127, -128);
  EXPECT_EQ(x_of(input_nudge(*w, 16, 1, false)), 127);
  EXPECT_EQ(x_of(input_nudge(*w, 16, 1, true)), -128);
  EXPECT_EQ(static_cast<int8_t>(input_nudge(*w, 24, -1, false) >> 24), -128);
  EXPECT_EQ(static_cast<int8_t>(input_nudge(*w, 24, -8, true) >> 24), 120);
  EXPECT_EQ(input_nudge_value(120, 8, false), 127);
  EXPECT_EQ(input_nudge_value(-125, -8, false), -128);
}

TEST(WindowRulesMenu, EveryItemTogglesAndTheModesExcludeEachOther) {
  for (size_t i = 0; i < k_input_menu.size(); ++i) {
    if (!k_input_menu[i].option) continue;
    InputConfig c;
    const int32_t before = c.*k_input_menu[i].option;
    EXPECT_TRUE(input_menu_choose(c, static_cast<int>(i) + 1)) << k_input_menu[i].text;
    EXPECT_EQ(c.*k_input_menu[i].option, before ? 0 : 1) << k_input_menu[i].text;
  }
  InputConfig c;
  c.always_on_top = 0;
  ASSERT_STREQ(k_input_menu[6].text, "Always on top");
  input_menu_choose(c, 7);
  EXPECT_EQ(c.always_on_top, 1);

  c.relative_mode = 1;
  input_menu_choose(c, 2);  // Approach on
  EXPECT_EQ(c.approach_mode, 1);
  EXPECT_EQ(c.relative_mode, 0);
  input_menu_choose(c, 1);  // Relative on
  EXPECT_EQ(c.relative_mode, 1);
  EXPECT_EQ(c.approach_mode, 0);
  input_menu_choose(c, 1);  // Relative off: approach stays off
  EXPECT_EQ(c.relative_mode | c.approach_mode, 0);

  // A dismissed menu and the separator change nothing.
  InputConfig d;
  EXPECT_FALSE(input_menu_choose(d, 0));
  EXPECT_FALSE(input_menu_choose(d, 6));
  EXPECT_FALSE(input_menu_choose(d, 11));
  const InputConfig& fresh = input_default_config();
  for (const InputMenuItem& item : k_input_menu) {
    if (item.option) {
      EXPECT_EQ(d.*item.option, fresh.*item.option) << item.text;
    }
  }
}

TEST(WindowRulesLayout, SizesAndSliders) {
  const InputSize window{410, 290}, client{402, 263};
  EXPECT_EQ(input_layout_size(true, window, client, 0).width, 410);
  EXPECT_EQ(input_layout_size(true, window, client, 0).height, 290);
  EXPECT_EQ(input_layout_size(false, window, client, 0).width, 410);
  EXPECT_EQ(input_layout_size(false, window, client, 0).height, 268);
  // More adds the panel's client height; Less (no panel) is the plain size again.
  EXPECT_EQ(input_layout_size(true, window, client, 293).height, 583);
  EXPECT_EQ(input_layout_size(false, window, client, 293).height, 561);

  EXPECT_EQ(input_slider_position(0.0f), 10);
  EXPECT_EQ(input_slider_position(1.0f), 2010);
  EXPECT_EQ(input_slider_position(0.5f), 1010);
  EXPECT_EQ(input_slider_position(0.3337f), 677);  // truncated
  EXPECT_FLOAT_EQ(input_slider_scale(10, k_slider_min, k_slider_max), 0.0f);
  EXPECT_FLOAT_EQ(input_slider_scale(2010, k_slider_min, k_slider_max), 1.0f);
  EXPECT_FLOAT_EQ(input_slider_scale(1010, k_slider_min, k_slider_max), 0.5f);
  EXPECT_FLOAT_EQ(input_slider_scale(5, 5, 5), 0.0f);
}

}  // namespace
