// The PIF: joybus commands of both passes, controller paks, EEPROM, the challenge, and the
// controller poll's frame advance and wait counter.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "config/config.h"
#include "core/core_state.h"
#include "core/emu_run.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/pif.h"
#include "core/r4300/r4300_requests.h"
#include "core/r4300/tracelog.h"
#include "core/run_control.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

class Pif : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::init();
    headless::clear_log();
    dir_ = test_paths::scratch_dir("core-pif");
    ASSERT_TRUE(eeprom_file.open(dir_ / "t.eep"));
    ASSERT_TRUE(mempak_file.open(dir_ / "t.mpk"));
    auto& p = headless::params();
    p.controllers[0] = {1, 0, pak_memory};
    p.controllers[1] = {1, 0, pak_memory};
    p.controllers[2] = {0, 0, pak_none};
    p.controllers[3] = {0, 0, pak_none};
    controller_calls_ = read_calls_ = 0;
    p.controller_command = [this](int32_t ch, uint8_t* c) {
      if (ch == -1 && c == nullptr) ++controller_calls_;
    };
    p.read_controller = [this](int32_t ch, uint8_t* c) {
      if (ch == -1 && c == nullptr) ++read_calls_;
    };
    std::memset(PIF_RAM, 0, sizeof PIF_RAM);
    stop_requested = 0;
    emu_paused = false;
    frame_advance_counter = 0;
  }
  void TearDown() override {
    eeprom_file.close();
    mempak_file.close();
    emu_launched = false;
    emu_paused = false;
    auto& p = headless::params();
    p.controller_command = [](int32_t, uint8_t*) {};
    p.read_controller = [](int32_t, uint8_t*) {};
  }
  void load(size_t at, const std::vector<uint8_t>& b) { std::memcpy(PIF_RAM + at, b.data(), b.size()); }
  std::vector<uint8_t> pif(size_t at, size_t n) { return std::vector<uint8_t>(PIF_RAM + at, PIF_RAM + at + n); }

  std::filesystem::path dir_;
  int controller_calls_ = 0, read_calls_ = 0;
};

TEST(MempakCrc, KnownValues) {
  uint8_t d[32];
  for (int i = 0; i < 32; ++i) d[i] = uint8_t(i);
  EXPECT_EQ(mempak_crc(d), 0x33);
  std::memset(d, 0xFF, 32);
  EXPECT_EQ(mempak_crc(d), 0x0A);
  std::memset(d, 0, 32);
  EXPECT_EQ(mempak_crc(d), 0);
}

TEST_F(Pif, StatusAnswers) {
  // Channel 0 present with a controller pak, channel 1 present, channel 2 absent.
  headless::params().controllers[1].pak = pak_rumble;
  load(0, bytes({0x01, 0x03, 0x00, 0xAA, 0xAA, 0xAA, 0x01, 0x03, 0x00, 0xAA, 0xAA, 0xAA, 0x01, 0x03, 0x00, 0xAA,
                 0xAA, 0xAA, 0xFE}));
  update_pif_write();
  EXPECT_EQ(pif(0, 6), bytes({0x01, 0x03, 0x00, 0x05, 0x00, 0x01}));
  EXPECT_EQ(pif(6, 6), bytes({0x01, 0x03, 0x00, 0x05, 0x00, 0x00}));
  EXPECT_EQ(pif(12, 6), bytes({0x01, 0x83, 0x00, 0xAA, 0xAA, 0xAA}));  // absent: flag, answer untouched
  EXPECT_EQ(controller_calls_, 1);
}

TEST_F(Pif, EndMarkerExecutesNothingButEndsBothPasses) {
  load(0, bytes({0xFE, 0x01, 0x03, 0x00}));
  update_pif_write();
  update_pif_read();
  EXPECT_EQ(pif(0, 4), bytes({0xFE, 0x01, 0x03, 0x00}));
  EXPECT_EQ(controller_calls_, 1);
  EXPECT_EQ(read_calls_, 1);
}

TEST_F(Pif, ControlByte) {
  PIF_RAM[63] = 8;
  update_pif_write();
  EXPECT_EQ(PIF_RAM[63], 0);
  PIF_RAM[63] = 0x30;
  update_pif_write();
  const auto lines = headless::log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "info: error in update_pif_write : 0x0030"), lines.end());
}

TEST_F(Pif, ChallengeIsAnsweredInPlace) {
  // Vectors worked through the key walk by hand (the first nibbles: B, F, 9, F for a zero challenge).
  struct Case {
    std::vector<uint8_t> challenge, response;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(15, 0x00),
       bytes({0xbf, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f, 0x9f})},
      {bytes({0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e}),
       bytes({0x04, 0x3c, 0xb9, 0xeb, 0x42, 0xf2, 0xf7, 0x61, 0x66, 0x34, 0x39, 0xe3, 0xc2, 0xfa, 0xd9})},
      {std::vector<uint8_t>(15, 0xFF),
       bytes({0x69, 0x49, 0xa3, 0x25, 0x0f, 0x49, 0xa3, 0x25, 0x0f, 0x49, 0xa3, 0x25, 0x0f, 0x49, 0xa3})},
  };
  for (const Case& c : cases) {
    load(48, c.challenge);
    PIF_RAM[63] = 2;
    update_pif_write();
    EXPECT_EQ(pif(48, 15), c.response);
    EXPECT_EQ(PIF_RAM[63], 2);  // the control byte is not part of the challenge
  }
}

TEST_F(Pif, ControllerPakReadAndWrite) {
  // Write 32 bytes at 0x0020 of channel 1's pak (address CRC bits set, ignored).
  std::vector<uint8_t> cmd = {0x23, 0x01, 0x03, 0x00, 0x35};
  for (int i = 0; i < 32; ++i) cmd.push_back(uint8_t(0xA0 + i));
  cmd.push_back(0x00);
  load(0, bytes({0x00}));  // channel 0: no command
  load(1, cmd);
  PIF_RAM[1 + 38] = 0xFE;
  update_pif_write();
  uint8_t data[32];
  for (int i = 0; i < 32; ++i) data[i] = uint8_t(0xA0 + i);
  EXPECT_EQ(PIF_RAM[1 + 37], mempak_crc(data));
  const std::vector<uint8_t> file = rom_fixture::read(dir_ / "t.mpk");
  ASSERT_EQ(file.size(), 0x20000u);
  for (size_t i = 0; i < file.size(); ++i) {
    const bool inside = i >= 0x8020 && i < 0x8040;
    ASSERT_EQ(file[i], inside ? uint8_t(0xA0 + (i - 0x8020)) : 0) << i;
  }

  // Read it back through channel 1, and read 0x8001 (beyond the pak's memory): zeros, CRC 0.
  std::memset(PIF_RAM, 0, 64);
  std::vector<uint8_t> rd = {0x03, 0x21, 0x02, 0x00, 0x20};
  rd.resize(38, 0x55);
  load(1, rd);
  PIF_RAM[39] = 0xFE;
  update_pif_write();
  EXPECT_EQ(pif(1 + 5, 32), std::vector<uint8_t>(data, data + 32));
  rd[3] = 0x80, rd[4] = 0x01;
  load(1, rd);
  update_pif_write();
  EXPECT_EQ(pif(1 + 5, 32), std::vector<uint8_t>(32, 0));
  EXPECT_EQ(PIF_RAM[1 + 37], 0);
}

TEST_F(Pif, EepromStatusReadWrite) {
  load(0, bytes({0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0xAA, 0xAA, 0xAA, 0xFE}));
  update_pif_write();
  EXPECT_EQ(pif(7, 3), bytes({0x00, 0x80, 0x00}));

  // Write block 3, then read it back; the file holds it at 24..31 and is 2 KiB.
  std::memset(PIF_RAM, 0, 64);
  load(4, bytes({0x0A, 0x01, 0x05, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 0x00, 0xFE}));
  update_pif_write();
  std::vector<uint8_t> file = rom_fixture::read(dir_ / "t.eep");
  ASSERT_EQ(file.size(), EEPROM_SIZE);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 24, file.begin() + 32), bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  std::memset(PIF_RAM, 0, 64);
  load(4, bytes({0x02, 0x08, 0x04, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE}));
  update_pif_write();
  EXPECT_EQ(pif(8, 8), bytes({1, 2, 3, 4, 5, 6, 7, 8}));

  // A new game's empty file reads as zeros, not as what the buffer held.
  eeprom_file.close();
  ASSERT_TRUE(eeprom_file.open(dir_ / "new.eep"));
  update_pif_write();
  EXPECT_EQ(pif(8, 8), std::vector<uint8_t>(8, 0));
}

TEST_F(Pif, ReadButtonsAnswersTheScriptedSample) {
  headless::params().get_keys = [](int32_t ch, CoreButtons* s) { s->value = ch == 0 ? 0x7F10C001u : 0; };
  lag_count = 9;
  load(0, bytes({0x01, 0x04, 0x01, 0, 0, 0, 0, 0xFE}));
  update_pif_read();
  EXPECT_EQ(pif(3, 4), bytes({0x01, 0xC0, 0x10, 0x7F}));  // little-endian sample bytes
  EXPECT_EQ(lag_count, 0u);
  EXPECT_EQ(read_calls_, 1);
  // A read-buttons command declared shorter than 7 bytes ends the pass before any answer.
  load(0, bytes({0x01, 0x03, 0x01, 0, 0, 0, 0, 0xFE}));
  lag_count = 9;
  update_pif_read();
  EXPECT_EQ(lag_count, 9u);
  headless::params().get_keys = [](int32_t, CoreButtons* s) { s->value = 0; };
}

TEST_F(Pif, FrameAdvancePausesAtThePoll) {
  emu_launched = true;  // pause acts only on a launched run
  load(0, bytes({0x01, 0x04, 0x01, 0, 0, 0, 0, 0xFE}));
  headless::config().core.is_frame_skip_enabled = 1;

  vr_frame_advance(5);
  EXPECT_EQ(vr_get_effective_speed_mode(), CoreSpeedMode::UltraFastForward);
  for (int i = 0; i < 3; ++i) update_pif_read();
  EXPECT_EQ(frame_advance_counter, 2u);
  EXPECT_EQ(vr_get_effective_speed_mode(), CoreSpeedMode::UltraFastForward);
  update_pif_read();
  EXPECT_EQ(frame_advance_counter, 1u);
  EXPECT_EQ(vr_get_effective_speed_mode(), CoreSpeedMode::Normal);  // the user mode again
  // The last poll of the advance pauses; the pause loop would hold the thread, so a stop request
  // (what a close sets) lets it go in the test.
  stop_requested = 1;
  update_pif_read();
  EXPECT_EQ(frame_advance_counter, 0u);
  EXPECT_TRUE(vr_get_paused());
  EXPECT_FALSE(vr_get_frame_advance());
}

TEST_F(Pif, WaitCounterParksThePollUntilReleased) {
  load(0, bytes({0x01, 0x04, 0x01, 0, 0, 0, 0, 0xFE}));
  std::atomic<bool> done{false};
  std::thread poll;
  {
    CoreWaitGuard hold;
    poll = std::thread([&] {
      update_pif_read();
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done);
  }
  poll.join();
  EXPECT_TRUE(done);

  // A stop request releases a parked poll even while a counter is still held (no deadlock on close).
  vr_wait_increment();
  done = false;
  poll = std::thread([&] {
    update_pif_read();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop_requested = 1;
  poll.join();
  EXPECT_TRUE(done);
  vr_wait_decrement();
}

TEST_F(Pif, PollAndPauseLoopServeEngineRequests) {
  emu_launched = true;
  load(0, bytes({0x01, 0x04, 0x01, 0, 0, 0, 0, 0xFE}));
  r4300_requests_open();  // an engine runs: requests wait for the emulation thread
  // Every poll serves what is queued (the recompiler has no other safe point).
  core_tracelog_start(dir_ / "poll.log", false, false);
  EXPECT_FALSE(core_tracelog_active());
  update_pif_read();
  EXPECT_TRUE(core_tracelog_active());
  core_tracelog_stop();
  update_pif_read();
  EXPECT_FALSE(core_tracelog_active());

  // A trace start asked while the emulation is paused in the poll takes effect before the resume.
  emu_paused = true;
  std::atomic<bool> done{false};
  std::thread poll([&] {
    update_pif_read();
    done = true;
  });
  const auto path = dir_ / "paused.log";
  core_tracelog_start(path, false, false);
  for (int i = 0; i < 500 && !core_tracelog_active(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(core_tracelog_active());
  EXPECT_TRUE(std::filesystem::exists(path));
  core_tracelog_stop();
  for (int i = 0; i < 500 && core_tracelog_active(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(core_tracelog_active());
  EXPECT_FALSE(done);  // all of it while still paused
  stop_requested = 1;
  poll.join();
  r4300_requests_close();
}

TEST_F(Pif, ThePauseIsReachedOnlyWhileThePollWaitsInIt) {
  emu_launched = true;
  load(0, bytes({0x01, 0x04, 0x01, 0, 0, 0, 0, 0xFE}));
  emu_paused = true;
  // Asked for, not reached: the emulation thread may still be inside a plugin's task.
  EXPECT_FALSE(vr_get_pause_reached());
  std::thread poll([] { update_pif_read(); });
  bool reached = false;
  for (int i = 0; i < 2500 && !(reached = vr_get_pause_reached()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(reached) << "the poll never reported waiting in the pause";
  emu_paused = false;
  poll.join();
  EXPECT_FALSE(vr_get_pause_reached());
}

TEST_F(Pif, AHoldRaisedInThePauseKeepsThePollParkedWhenThePauseEnds) {
  // A dialog holds the wait counter once the pause is reached; a script that resumes meanwhile must
  // not let the emulation run on under the dialog: the poll stays until the hold is lowered.
  emu_launched = true;
  load(0, bytes({0x01, 0x04, 0x01, 0, 0, 0, 0, 0xFE}));
  emu_paused = true;
  std::atomic<bool> done{false};
  std::thread poll([&] {
    update_pif_read();
    done = true;
  });
  bool reached = false;
  for (int i = 0; i < 2500 && !(reached = vr_get_pause_reached()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(reached);
  vr_wait_increment();
  emu_paused = false;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done) << "the poll returned while the hold was raised";
  vr_wait_decrement();
  poll.join();
  EXPECT_TRUE(done);
}

TEST_F(Pif, SpeedModes) {
  auto& cfg = headless::config().core;
  cfg.is_frame_skip_enabled = 0;  // capturing
  vr_set_speed_mode(CoreSpeedMode::UltraFastForward);
  EXPECT_EQ(vr_get_effective_speed_mode(), CoreSpeedMode::FastForward);
  EXPECT_EQ(vr_get_speed_mode(), CoreSpeedMode::UltraFastForward);
  cfg.is_frame_skip_enabled = 1;
  vr_update_speed_mode();
  EXPECT_EQ(vr_get_effective_speed_mode(), CoreSpeedMode::UltraFastForward);
  vr_set_speed_mode(CoreSpeedMode::FastForward);
  EXPECT_EQ(vr_get_effective_speed_mode(), CoreSpeedMode::FastForward);
  vr_set_speed_mode(CoreSpeedMode::Normal);
  EXPECT_EQ(vr_get_effective_speed_mode(), CoreSpeedMode::Normal);
}

}  // namespace
