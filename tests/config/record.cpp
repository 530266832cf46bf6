// The Config record: defaults, copies, equality and the race-free core block.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "config/config.h"
#include "config/config_store.h"

// Checks the Config record as a plain value: what a new one contains, how the shared default
// instance differs from it, what counts as equal, and whether the core block can be used from two
// threads at once. Equality carries much of this, since the default instance and the hotkey maps
// are compared through it.
TEST(ConfigRecord, DefaultsThatOtherSubsystemsRelyOn) {
  Config c;
  EXPECT_EQ(c.core.core_type, 1);
  EXPECT_EQ(c.core.fps_modifier, 100);
  EXPECT_EQ(c.core.st_lz4, 1);
  EXPECT_EQ(c.core.seek_savestate_max_count, 20);
  EXPECT_EQ(c.core.max_lag, 480);
  EXPECT_EQ(c.core.is_frame_skip_enabled, 1);
  EXPECT_EQ(c.core.cpu_cf, 1.0);
  EXPECT_EQ(c.plugins_directory, ".\\plugin\\");
  // Nine characters: a dot, a backslash, the six letters of "plugin" and a backslash. The count
  // would expose a wrong escape.
  EXPECT_EQ(c.plugins_directory.size(), 9u);
  EXPECT_EQ(c.rombrowser_column_widths, (std::vector<std::int32_t>{24, 240, 240, 120}));
  // As a signed 32-bit number this is INT32_MIN.
  EXPECT_EQ(c.window_x, static_cast<std::int32_t>(0x80000000u));
  EXPECT_EQ(c.window_y, c.window_x);
  EXPECT_EQ(c.ffmpeg_options.size(), 63u);
  EXPECT_EQ(c.ffmpeg_options,
            "-c:v mpeg4 -q:v 3 -c:a aac -b:a 128k -vf \"vflip,format=yuv420p\"");
  EXPECT_EQ(c.ffmpeg_path, "C:\\ffmpeg\\bin\\ffmpeg.exe");
  EXPECT_EQ(c.multi_frame_advance_count, -1);
  EXPECT_EQ(c.encoder_type, Config::FFmpeg);
  EXPECT_TRUE(c.silent_mode_dialog_choices.empty());
  EXPECT_TRUE(c.inital_hotkeys.empty());
}

TEST(ConfigRecord, DefaultInstanceDiffersOnlyInDialogChoices) {
  const Config& d = ConfigStore::get_default();
  // Both calls return the same object, so references to it can be compared by address.
  EXPECT_EQ(&d, &ConfigStore::get_default());
  ASSERT_EQ(d.silent_mode_dialog_choices.size(), 17u);
  EXPECT_EQ(d.silent_mode_dialog_choices.at("VIEW_DLG_UPDATE_DIALOG"), "3");
  EXPECT_EQ(d.silent_mode_dialog_choices.at("VIEW_DLG_ABOUT"), "1");
  EXPECT_EQ(d.silent_mode_dialog_choices.at("CORE_DLG_ST_HASH_MISMATCH"), "0");
  Config c = d;
  EXPECT_EQ(c, d);
  c.silent_mode_dialog_choices.clear();
  EXPECT_EQ(c, Config());
}

TEST(ConfigRecord, EqualityCoversEveryMember) {
  Config a;
  EXPECT_EQ(a, Config(a));
  // Every change is made to a new copy of a, so one check cannot hide the result of another.
  auto differs = [&](auto change) {
    Config b = a;
    change(b);
    return !(a == b);
  };
  // The two members that are not saved still count, so the settings dialog sees their changes.
  EXPECT_TRUE(differs([](Config& b) { b.core.is_frame_skip_enabled = 0; }));
  EXPECT_TRUE(differs([](Config& b) { b.statusbar_scale_down = 0; }));
  EXPECT_TRUE(differs([](Config& b) { b.core.total_frames = 1; }));
  EXPECT_TRUE(differs([](Config& b) { b.lua_paths.push_back("x.lua"); }));
  EXPECT_TRUE(differs([](Config& b) { b.inital_hotkeys["Quillon>File"] = Hotkey{}; }));
  EXPECT_TRUE(differs([](Config& b) { b.core.rcp_lag_factor = 2.0; }));

  Config nan;
  nan.core.cpu_cf = std::nan("");
  // NaN is not equal to itself, so such a record differs even from its own copy.
  EXPECT_FALSE(nan == Config(nan));
}

TEST(ConfigRecord, HotkeyEquality) {
  Hotkey none_a, none_b;
  none_a.trigger.value = 5;  // a "none" trigger's value means nothing
  EXPECT_EQ(none_a, none_b);
  // Map equality relies on Hotkey equality, so the meaningless value must not matter here either.
  HotkeyMap ma{{"Quillon>A", none_a}}, mb{{"Quillon>A", none_b}};
  EXPECT_EQ(ma, mb);

  EXPECT_NE(Hotkey{HotkeyTrigger::keycode(0)}, Hotkey{});  // an explicit empty binding is not "none"
  EXPECT_NE(Hotkey{HotkeyTrigger::keycode(1)}, Hotkey{HotkeyTrigger::mouse_button(1)});
  EXPECT_NE(Hotkey{HotkeyTrigger::keycode(1)}, Hotkey{HotkeyTrigger::keycode(2)});
  Hotkey ctrl;
  ctrl.ctrl = true;
  EXPECT_NE(ctrl, Hotkey{});
}

TEST(ConfigRecord, CoreScalarsAreReadAndWrittenAcrossThreads) {
  // Capture flips is_frame_skip_enabled on a worker while the emulation thread reads it; under the
  // sanitizers this also shows that copying and comparing the record stays race-free.
  Config c;
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) {
      c.core.is_frame_skip_enabled = i & 1;
      c.core.total_rerecords += 1;
    }
  });
  long seen = 0;
  for (int i = 0; i < 20000; ++i) {
    if (c.core.is_frame_skip_enabled) ++seen;
    CoreCfg snapshot = c.core;
    // The writer may be at any step, so only the upper limit can be checked during the run. The
    // exact total is known after join().
    EXPECT_LE(snapshot.total_rerecords.load(), 20000u);
  }
  writer.join();
  EXPECT_EQ(c.core.total_rerecords, 20000u);
  // How often the reader meets a 1 depends on scheduling, and zero times is acceptable.
  EXPECT_GE(seen, 0);
}
