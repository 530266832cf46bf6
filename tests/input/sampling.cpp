// Per-poll sampling: autofire parity, combo playback and recording, pushed samples, the timer step's
// stick modes and the unfocused rule, and the emulation thread racing combo edits.
#include <gtest/gtest.h>

#include <thread>

#include "plugins/input/controller_window.h"
#include "plugins/input/input_devices.h"
#include "tests/input/input_host_fixture.h"
#include "tests/support/test_paths.h"

namespace {

// Drives one controller window and checks the button and stick word it hands out. SetUp puts the
// shared host, config, fake keyboard and frame counter into a known state; tests then write held,
// autofire and combos straight into the window, as only the last one runs a second thread.
// input_controller_get_keys is the core's side and plays or records combo samples, while
// input_controller_poll is the timer's side and turns fake keys into held. For input_combo_start,
// mode 1 plays and mode 2 records.
constexpr uint32_t A = 1u << 7, B = 1u << 6, Z = 1u << 5;

// The masks keep a negative axis inside its own byte: stick(40, -3) is 0xFD280000, x in bits 16 to
// 23 and y above it.
uint32_t stick(int x, int y) {
  return ((static_cast<uint32_t>(x) & 0xFF) << 16) | ((static_cast<uint32_t>(y) & 0xFF) << 24);
}
// Narrowing to int8_t drops y and restores the sign, so a byte of 0x80 reads as -128.
int8_t x_of(uint32_t w) {
  return static_cast<int8_t>(w >> 16);
}

class Sampling : public ::testing::Test {
 protected:
  void SetUp() override {
    input_test::install_host(test_paths::scratch_dir("input_sampling"));
    input_config() = InputConfig{};
    // Fake keys outlive a test, so a key left down by an earlier one would show up here as input.
    for (int vk = 0; vk < 256; ++vk) input_fake_key(vk, false);
    input_fake_foreground(true);
    input_frame_counter() = 0;
    w = &input_window(1);
    reset(*w);
  }
  // Takes state_mutex first and posted_mutex inside it. The status text is left as it was, so a
  // test should poll before it reads status().
  static void reset(ControllerWindow& c) {
    std::lock_guard lock(c.state_mutex);
    c.held = c.last_device_keys = 0;
    c.autofire[0] = c.autofire[1] = 0;
    c.combos.clear();
    c.combo_mode = 0;
    c.combo_index = -1;
    c.combo_position = 0;
    c.combo_paused = false;
    c.x_stepped_down = c.x_stepped_up = c.y_stepped_down = c.y_stepped_up = false;
    c.active = true;
    std::lock_guard p(c.posted_mutex);
    c.posted_pending = false;
  }
  uint32_t poll() {
    // A value no test expects, so a call that leaves the output unwritten fails the comparison.
    uint32_t out = 0xDEADBEEF;
    input_controller_get_keys(*w, &out);
    return out;
  }
  std::string status() {
    std::lock_guard lock(w->status_mutex);
    return w->status_text.value_or("");
  }
  ControllerWindow* w = nullptr;
};

// autofire[0] is merged on even frames and autofire[1] on odd ones, so B appears on frame 1 only.
TEST_F(Sampling, AutofireParity) {
  w->held = A;
  w->autofire[1] = B;
  EXPECT_EQ(poll(), A);
  input_frame_counter() = 1;
  EXPECT_EQ(poll(), A | B);
  input_frame_counter() = 2;
  EXPECT_EQ(poll(), A);
}

// The last sample marks the end, hence "/ 2" for three samples. Without loop the third poll
// finishes and s[2] is never sent; with loop that poll sends s[2] in place of s[0] and counts as
// position 1 again.
TEST_F(Sampling, CombosPlayWithAndWithoutLoop) {
  const uint32_t s[3] = {A | stick(10, 0), B | stick(20, 0), Z | stick(30, 0)};
  struct Poll {
    uint32_t out;
    const char* status;
  };
  const struct {
    bool loop;
    std::vector<Poll> polls;
  } cases[] = {
      {false, {{s[0], "Playing... (1 / 2)"}, {s[1], "Playing... (2 / 2)"}, {B, "Finished combo"}}},
      {true,
       {{s[0], "Playing... (1 / 2)"},
        {s[1], "Playing... (2 / 2)"},
        {s[2], "Playing... (1 / 2)"},
        {s[1], "Playing... (2 / 2)"},
        {s[2], "Playing... (1 / 2)"}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.loop);
    reset(*w);
    input_config().loop_combo = k.loop;
    w->held = A;
    // The frame stays 0, so this B is due on each poll, yet a played sample goes out without it.
    // It returns once the combo has finished.
    w->autofire[0] = B;
    input_combo_append(*w, {"c", {s[0], s[1], s[2]}});
    input_combo_start(*w, 1, 0);
    for (const Poll& p : k.polls) {
      EXPECT_EQ(poll(), p.out);
      EXPECT_EQ(status(), p.status);
    }
    EXPECT_EQ(w->combo_mode, k.loop ? 1 : 0);
    if (!k.loop) {
      // Finishing also clears held, which is why the last poll gives B without A.
      EXPECT_EQ(w->held, 0u);
    }
  }
}

TEST_F(Sampling, OneSampleStickAndPause) {
  w->autofire[0] = Z;
  w->held = A | stick(40, -3);
  input_combo_append(*w, {"one", {B}});
  input_combo_append(*w, {"noStick", {B, Z, B}});
  input_combo_start(*w, 1, 0);
  // A single sample is already the end marker: its B is never sent, held is cleared and only the
  // autofire Z remains.
  EXPECT_EQ(poll(), Z);
  EXPECT_EQ(status(), "Finished combo");
  w->held = A | stick(40, -3);
  input_combo_start(*w, 1, 1);
  EXPECT_EQ(poll(), B | stick(40, -3)) << "a stickless combo keeps the window's stick";
  input_combo_set_paused(*w, true);
  // While paused, the window's own keys and autofire go out and the position stays at 1.
  EXPECT_EQ(poll(), A | Z | stick(40, -3));
  EXPECT_EQ(w->combo_position, 1u);
}

// Whether a combo moves the stick is learnt once per sample: a stickless combo that a recording
// extends with a stick sample, or whose samples are replaced by shorter ones, is asked afresh.
TEST_F(Sampling, ComboStickFollowsItsSamplesAfterTheyChange) {
  w->held = A | stick(40, -3);
  input_combo_append(*w, {"grows", {B, Z}});
  input_combo_start(*w, 1, 0);
  EXPECT_EQ(poll(), B | stick(40, -3));
  input_combo_stop(*w);
  // Recording into the same combo appends what the core got: the window's stick.
  input_combo_start(*w, 2, 0);
  EXPECT_EQ(poll(), A | stick(40, -3));
  input_combo_stop(*w);
  // A stick unlike the recorded one, so the next poll shows whose stick was used.
  w->held = stick(-5, 7);
  input_combo_start(*w, 1, 0);
  EXPECT_EQ(poll(), B) << "the combo now moves the stick: its own zero stick, not the window's";
  input_combo_stop(*w);
  input_locked(*w, [](ControllerWindow& r) { r.combos[0].samples = {Z, B}; });
  input_combo_start(*w, 1, 0);
  EXPECT_EQ(poll(), Z | stick(-5, 7)) << "shorter samples are scanned again";
}

TEST_F(Sampling, BadComboIndexesEndPlayback) {
  input_combo_append(*w, {"empty", {}});
  // With one combo stored, -1, 1 and 7 are out of range, and 0 exists but has no samples.
  for (int32_t index : {-1, 1, 7, 0}) {
    SCOPED_TRACE(index);
    w->held = A;
    input_combo_start(*w, 1, index);
    EXPECT_EQ(poll(), 0u);
    EXPECT_EQ(w->combo_mode, 0);
    EXPECT_EQ(status(), "Finished combo");
  }
  input_combo_start(*w, 2, 5);
  poll();
  EXPECT_EQ(w->combo_mode, 0) << "recording into a missing combo ends";
}

TEST_F(Sampling, RecordingEqualsWhatTheCoreGot) {
  input_combo_append(*w, {"rec", {}});
  input_combo_start(*w, 2, 0);
  w->held = A;
  w->autofire[1] = B;
  std::vector<uint32_t> got;
  for (uint64_t f = 0; f < 4; ++f) {
    input_frame_counter() = f;
    got.push_back(poll());
  }
  // Autofire is part of the recording: frames 0 to 3 store A, A | B, A, A | B.
  EXPECT_EQ(w->combos[0].samples, got);
  EXPECT_EQ(status(), "Recording... (4)");
  for (int i = 4; i < 1000; ++i) poll();
  EXPECT_EQ(status(), "Recording... (1000)");
}

TEST_F(Sampling, PushedValueWinsAndStaysHeld) {
  poll();  // a sampled value waits for display
  input_controller_set_keys(*w, Z | stick(5, 5));
  // This poll must not replace the pushed value still waiting to be displayed with its own sample.
  poll();
  {
    std::lock_guard p(w->posted_mutex);
    EXPECT_EQ(w->posted_keys, Z | stick(5, 5));
    EXPECT_FALSE(w->posted_own);
  }
  EXPECT_EQ(poll(), Z | stick(5, 5));
  ControllerWindow& off = input_window(3);
  reset(off);
  // An inactive window ignores pushed keys, so held stays 0.
  off.active = false;
  input_controller_set_keys(off, A);
  EXPECT_EQ(off.held, 0u);
}

TEST_F(Sampling, TimerStepModes) {
  ControllerConfig& c = input_config().controller_config[1];
  c = ControllerConfig{};
  c.x = {-1, 'J', 'L'};
  c.a.key = ' ';
  // Relative: three presses of stick-right add 15; 125 wraps to -126.
  input_config().relative_mode = 1;
  for (int i = 0; i < 3; ++i) {
    input_fake_key('L', true);
    input_controller_poll(*w);
    input_fake_key('L', false);
    // The poll with the key up is needed: a step is taken once per press, so without it the next
    // press would not count. Three presses of 5 make 15.
    input_controller_poll(*w);
  }
  EXPECT_EQ(x_of(w->held), 15);
  w->held = stick(125, 0);
  input_fake_key('L', true);
  input_controller_poll(*w);
  EXPECT_EQ(x_of(w->held), -126);
  input_fake_key('L', false);
  input_controller_poll(*w);
  // Approach: ten steps fully left move by 20, clamped at -128.
  reset(*w);
  input_config().relative_mode = 0;
  input_config().approach_mode = 1;
  input_fake_key('J', true);
  // Here the key stays down and each poll moves the stick by 2. From -127 the next step would
  // reach -129, hence the clamp.
  for (int i = 0; i < 10; ++i) input_controller_poll(*w);
  EXPECT_EQ(x_of(w->held), -20);
  w->held = stick(-127, 0);
  input_controller_poll(*w);
  EXPECT_EQ(x_of(w->held), -128);
  // Neither: the device stick is copied; buttons follow edges.
  reset(*w);
  input_config().approach_mode = 0;
  input_controller_poll(*w);
  // J is still down from the approach part, so one poll takes the stick from 0 to its full left
  // value.
  EXPECT_EQ(x_of(w->held), -128);
  input_fake_key(' ', true);
  input_controller_poll(*w);
  EXPECT_EQ(w->held & A, A);
}

TEST_F(Sampling, UnfocusedRule) {
  input_config().controller_config[1] = ControllerConfig{};
  input_config().controller_config[1].a.key = ' ';
  input_config().input_when_emu_unfocused = 0;
  input_fake_key(' ', true);
  input_controller_poll(*w);
  EXPECT_EQ(w->held, A);
  input_fake_foreground(false);
  // The key is released while unfocused. That change must not be lost: the first poll after focus
  // returns has to clear A.
  input_fake_key(' ', false);
  input_controller_poll(*w);
  EXPECT_EQ(w->held, A) << "ignored while another window is in front";
  input_fake_foreground(true);
  input_controller_poll(*w);
  EXPECT_EQ(w->held, 0u);
}

// Full-speed polls while another thread records, renames and clears combos.
TEST_F(Sampling, PollsRaceComboEdits) {
  std::atomic<bool> stop{false};
  std::thread emu([&] {
    uint64_t f = 0;
    while (!stop.load()) {
      input_frame_counter() = f++;
      poll();
    }
  });
  for (int round = 0; round < 2000; ++round) {
    input_combo_append(*w, {"c", {A, B, stick(1, 1)}});
    // Odd rounds play and even ones record. The index can miss: round 10 clears the list, so round
    // 11 has one combo but asks for index 2.
    input_combo_start(*w, round % 2 ? 1 : 2, round % 3);
    input_combo_rename(*w, 0, "renamed");
    input_combo_set_paused(*w, round % 7 == 0);
    // The emulation thread reads these fields while polling, so they are changed under the
    // window's lock.
    input_locked(*w, [&](ControllerWindow& c) {
      c.autofire[round & 1] ^= B;
      c.held ^= Z;
    });
    if (round % 5 == 0) input_combo_clear(*w);
  }
  stop = true;
  // The thread uses stop and the fixture by reference, so it must end before the test returns.
  emu.join();
  // The interleaving differs from run to run, so no output is compared; the test passes by getting
  // here without a crash or a deadlock.
  SUCCEED();
}

}  // namespace
