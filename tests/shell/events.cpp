// What the main window makes of its messages without a window: the key and mouse events for Lua
// (triple clicks, characters), the kind of a dropped file, and the pauses of menus, dialogs and focus
// changes on the real core.
#include "frontend/window_events.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "tests/shell/support/null_plugins.h"
#include "frontend/core_wiring.h"
#include "frontend/main_context.h"
#include "frontend/main_window.h"
#include "tests/support/test_paths.h"

namespace {

constexpr uint32_t WM_KEYDOWN_ = 0x100, WM_KEYUP_ = 0x101, WM_CHAR_ = 0x102, WM_SYSKEYDOWN_ = 0x104;
constexpr uint32_t WM_LBUTTONDOWN_ = 0x201, WM_LBUTTONUP_ = 0x202, WM_LBUTTONDBLCLK_ = 0x203;
constexpr uint32_t WM_RBUTTONDOWN_ = 0x204, WM_MBUTTONDBLCLK_ = 0x209, WM_MOUSEWHEEL_ = 0x20A,
                   WM_MOUSEHWHEEL_ = 0x20E, WM_MOUSEMOVE_ = 0x200;

// Window timers as a fake: which buttons' timers run, and whether starting one succeeds.
struct FakeTimers {
  bool start_ok = true;
  std::vector<std::string> log;
  WindowEvents::ClickTimers timers() {
    return {[this](uint8_t b) { log.push_back("kill " + std::to_string(b)); },
            [this](uint8_t b) {
              log.push_back("start " + std::to_string(b));
              return start_ok;
            }};
  }
};

WindowEvents::Modifiers none() {
  return {};
}

TEST(Events, DoubleClickThenPressGivesTripleClickOnTheLastPress) {
  FakeTimers t;
  const auto click = [&](uint32_t msg) {
    return *WindowEvents::mouse_event(msg, 0, 5, 7, none(), t.timers());
  };
  const auto down = click(WM_LBUTTONDOWN_);
  const auto up = click(WM_LBUTTONUP_);
  const auto dbl = click(WM_LBUTTONDBLCLK_);
  const auto up2 = click(WM_LBUTTONUP_);
  const auto third = click(WM_LBUTTONDOWN_);
  EXPECT_EQ(down.pressed, true);
  EXPECT_FALSE(down.triple_click.has_value());
  EXPECT_EQ(up.pressed, false);
  EXPECT_EQ(dbl.double_click, true);
  EXPECT_FALSE(dbl.pressed.has_value());
  EXPECT_EQ(up2.pressed, false);
  EXPECT_EQ(third.pressed, true);
  EXPECT_EQ(third.triple_click, true);
  EXPECT_EQ(third.button, uint8_t{0});
  EXPECT_EQ(third.x, 5);
  EXPECT_EQ(third.y, 7);
  EXPECT_EQ(t.log, (std::vector<std::string>{"kill 0", "start 0", "kill 0"}));
  // A fourth press is an ordinary one again.
  EXPECT_FALSE(click(WM_LBUTTONDOWN_).triple_click.has_value());
}

TEST(Events, TripleClickNeedsTheTimerOfThatButton) {
  FakeTimers t;
  const auto ev = [&](uint32_t msg) { return *WindowEvents::mouse_event(msg, 0, 0, 0, none(), t.timers()); };
  // The timer of the middle button ran out before the next press.
  ev(WM_MBUTTONDBLCLK_);
  EXPECT_TRUE(WindowEvents::dblclk_active(2));
  EXPECT_TRUE(WindowEvents::on_dblclk_timer(WindowEvents::k_dblclk_timer_base + 2));
  EXPECT_FALSE(ev(WM_MBUTTONDBLCLK_ - 2).triple_click.has_value());
  // Another button's double click does not make a triple click of the right button.
  ev(WM_LBUTTONDBLCLK_);
  EXPECT_FALSE(ev(WM_RBUTTONDOWN_).triple_click.has_value());
  EXPECT_TRUE(ev(WM_LBUTTONDOWN_).triple_click.value_or(false));
  // A timer that could not be started reports no triple click.
  t.start_ok = false;
  ev(WM_LBUTTONDBLCLK_);
  EXPECT_FALSE(ev(WM_LBUTTONDOWN_).triple_click.has_value());
  // Ids beside the three timers are not ours.
  EXPECT_FALSE(WindowEvents::on_dblclk_timer(WindowEvents::k_dblclk_timer_base + 3));
  EXPECT_FALSE(WindowEvents::on_dblclk_timer(1));
}

TEST(Events, WheelsAndButtonsFillTheirFieldsOnly) {
  FakeTimers t;
  WindowEvents::Modifiers mods;
  mods.ctrl = true;
  mods.meta = true;
  const auto wheel = *WindowEvents::mouse_event(WM_MOUSEWHEEL_, uint64_t{0xFF880000}, 1, 2, mods, t.timers());
  EXPECT_EQ(wheel.y_wheel, -120);
  EXPECT_FALSE(wheel.x_wheel || wheel.button || wheel.pressed || wheel.double_click || wheel.triple_click);
  EXPECT_TRUE(wheel.ctrl && wheel.meta && !wheel.alt && !wheel.shift);
  const auto hwheel =
      *WindowEvents::mouse_event(WM_MOUSEHWHEEL_, uint64_t{120} << 16, 0, 0, none(), t.timers());
  EXPECT_EQ(hwheel.x_wheel, 120);
  EXPECT_FALSE(hwheel.y_wheel.has_value());
  const auto right = *WindowEvents::mouse_event(WM_RBUTTONDOWN_, 0, 0, 0, none(), t.timers());
  EXPECT_EQ(right.button, uint8_t{1});
  EXPECT_FALSE(WindowEvents::mouse_event(WM_MOUSEMOVE_, 0, 0, 0, none(), t.timers()).has_value());
}

TEST(Events, CharacterEventsCarryTextOnlyAndControlCharactersNone) {
  const auto a = WindowEvents::key_event(WM_CHAR_, 'a', 0, none());
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->text, std::optional<std::string>("a"));
  EXPECT_FALSE(a->keycode || a->keycode2 || a->pressed);
  EXPECT_FALSE(a->repeat);
  EXPECT_TRUE(WindowEvents::key_event(WM_CHAR_, 'a', int64_t{1} << 30, none())->repeat);
  for (const uint64_t control :
       {uint64_t{'\r'}, uint64_t{'\t'}, uint64_t{'\b'}, uint64_t{0x1B}, uint64_t{0x7F}})
    EXPECT_FALSE(WindowEvents::key_event(WM_CHAR_, control, 0, none()).has_value()) << control;
  // A byte of a UTF-8 sequence is no control character.
  EXPECT_EQ(WindowEvents::key_event(WM_CHAR_, 0xC3, 0, none())->text, std::optional<std::string>("\xC3"));
}

TEST(Events, KeyDownAndUpCarryTheCodeAndThePressState) {
  WindowEvents::Modifiers shift;
  shift.shift = true;
  const auto down = *WindowEvents::key_event(WM_KEYDOWN_, 0x41, int64_t{1} << 30, shift);
  EXPECT_EQ(down.keycode, 0x41u);
  EXPECT_EQ(down.pressed, true);
  EXPECT_TRUE(down.repeat);
  EXPECT_TRUE(down.shift);
  EXPECT_FALSE(down.text.has_value());
  const auto sys = *WindowEvents::key_event(WM_SYSKEYDOWN_, 0x12, 0, none());
  EXPECT_EQ(sys.pressed, true);
  EXPECT_FALSE(sys.repeat);
  // An up message never counts as a repeat, whatever the previous-state bit says.
  const auto up = *WindowEvents::key_event(WM_KEYUP_, 0x41, int64_t{3} << 30, none());
  EXPECT_EQ(up.pressed, false);
  EXPECT_FALSE(up.repeat);
  EXPECT_FALSE(WindowEvents::key_event(0x200, 0, 0, none()).has_value());
}

TEST(Events, DroppedFilesAreKnownByTheirExtension) {
  using Main::DroppedFile;
  const std::pair<const char*, DroppedFile> cases[] = {
      {"a.z64", DroppedFile::rom},
      {"C:/x/B.N64", DroppedFile::rom},
      {"a.v64", DroppedFile::rom},
      {"a.Rom", DroppedFile::rom},
      {"run.QMV", DroppedFile::movie},
      {"s.st", DroppedFile::savestate},
      {"s.savestate", DroppedFile::savestate},
      {"s.st0", DroppedFile::savestate},
      {"s.ST9", DroppedFile::savestate},
      {"s.sta", DroppedFile::other},
      {"s.st10", DroppedFile::other},
      {"x.lua", DroppedFile::script},
      {"x.z64.gz", DroppedFile::other},
      {"noext", DroppedFile::other},
      {"dir.qmv/file", DroppedFile::other},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(Main::classify_dropped_file(path), kind) << path;
}

class Pauses : public ::testing::Test {
 protected:
  // The pause flag exists only while a ROM runs: the demo ROM runs for the whole suite.
  static void SetUpTestSuite() {
    select_null_plugins();
    ASSERT_EQ(init_core(), CoreResult::res_ok);
    const auto saves = test_paths::scratch_dir("shell-events-saves").u8string();
    g_config.saves_directory = std::string(saves.begin(), saves.end());
    CoreResult r = CoreResult::res_cancelled;
    std::thread([&] {
      r = g_main_ctx.core->vr_start_rom(test_paths::data_dir() / "roms" / "demo.z64");
    }).join();
    ASSERT_EQ(r, CoreResult::res_ok);
  }
  static void TearDownTestSuite() {
    std::thread([] { g_main_ctx.core->vr_close_rom(true); }).join();
  }
  void SetUp() override {
    ASSERT_TRUE(g_main_ctx.core->vr_get_launched());
    g_main_ctx.in_menu = false;
    g_main_ctx.paused_before_menu = false;
  }
  static bool paused() { return g_main_ctx.core->vr_get_paused(); }
  static void set_paused(bool p) {
    if (p) {
      g_main_ctx.core->vr_pause_emu();
    } else {
      g_main_ctx.core->vr_resume_emu();
    }
  }
};

// The menu's resume timer fires inside a modal dialog's loop, or after a modeless window (the Seeker)
// has opened and its action returned: either way the state before the menu comes back, and no later
// pause undoes it.
TEST_F(Pauses, DialogFromAMenuLeavesThePauseStateAsTheMenuFoundIt) {
  for (const bool timer_while_open : {true, false}) {
    for (const bool before : {false, true}) {
      set_paused(before);
      Main::on_enter_menu_loop();
      EXPECT_TRUE(paused());
      const bool was = Main::pause_for_dialog();  // the menu's command opens a dialog
      EXPECT_EQ(was, before);
      if (timer_while_open) {
        Main::on_menu_resume_timer();
        EXPECT_TRUE(paused()) << "the dialog is still open";
      }
      Main::resume_after_dialog(was);
      if (!timer_while_open) Main::on_menu_resume_timer();
      EXPECT_FALSE(g_main_ctx.in_menu);
      EXPECT_EQ(paused(), before) << "paused before the menu: " << before << ", timer while open: "
                                  << timer_while_open;
    }
  }
}

TEST_F(Pauses, MenuWithoutADialogRestoresThePauseState) {
  for (const bool before : {false, true}) {
    set_paused(before);
    Main::on_enter_menu_loop();
    EXPECT_TRUE(paused());
    Main::on_menu_resume_timer();
    EXPECT_EQ(paused(), before) << before;
  }
}

// A menu opened again before the resume of the one just closed has fired (Escape, then the bar again
// within the timer's delay): the pause the first menu made is not the user's; the state from before
// the first menu comes back, after a dialog the second one opens as after none.
TEST_F(Pauses, MenuReopenedBeforeTheResumeKeepsTheStateFromBeforeTheFirst) {
  for (const bool dialog : {false, true}) {
    for (const bool before : {false, true}) {
      set_paused(before);
      Main::on_enter_menu_loop();
      Main::on_enter_menu_loop();  // the first menu's resume is still pending
      if (dialog) {
        const bool was = Main::pause_for_dialog();
        EXPECT_EQ(was, before);
        Main::resume_after_dialog(was);
      }
      Main::on_menu_resume_timer();
      EXPECT_FALSE(g_main_ctx.in_menu);
      EXPECT_EQ(paused(), before) << "paused before the first menu: " << before << ", dialog: " << dialog;
    }
  }
}

// A movie's restart from power-on closes the ROM and starts it again: between the two no ROM runs, and
// the pause flag of the ended run says nothing of the user's. A menu or a dialog opened then, ending
// once the new run has started, leaves that run running, as every run starts.
TEST_F(Pauses, MenuOrDialogOpenedWhileTheROMRestartsLeavesTheNewRunRunning) {
  for (const bool menu : {false, true}) {
    std::thread([] { g_main_ctx.core->vr_close_rom(false); }).join();
    ASSERT_FALSE(g_main_ctx.core->vr_get_launched());
    if (menu) Main::on_enter_menu_loop();
    const bool was = Main::pause_for_dialog();
    CoreResult r = CoreResult::res_cancelled;
    std::thread([&] {
      r = g_main_ctx.core->vr_start_rom(test_paths::data_dir() / "roms" / "demo.z64");
    }).join();
    ASSERT_EQ(r, CoreResult::res_ok);
    Main::resume_after_dialog(was);
    Main::on_menu_resume_timer();
    EXPECT_FALSE(paused()) << (menu ? "a dialog from a menu" : "a dialog") << " opened while no ROM ran";
  }
}

TEST_F(Pauses, UnfocusedPauseKeepsAPausedEmulatorPaused) {
  struct Case {
    bool enabled, paused_before, paused_after;
  };
  const Case cases[] = {{true, false, false}, {true, true, true}, {false, false, false}, {false, true, true}};
  for (const auto& c : cases) {
    g_config.is_unfocused_pause_enabled = c.enabled;
    set_paused(c.paused_before);
    Main::on_activate(false);
    EXPECT_EQ(paused(), c.enabled || c.paused_before);
    Main::on_activate(true);
    EXPECT_EQ(paused(), c.paused_after) << c.enabled << c.paused_before;
  }
  g_config.is_unfocused_pause_enabled = 0;
}

}  // namespace
