#pragma once
// Seek and warp modify on the real core: the headless host runs a generated ROM that polls controller 1
// in a loop and folds every answer into its registers and RDRAM, so the machine state at a sample
// depends on every sample before it. The test thread drives the movie through the CoreCtx like a front
// end: it pauses the emulator before a chosen sample (from the input event), hashes the paused machine
// through a hash-only savestate, seeks and warp-modifies, and waits for the events.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "core/core_state.h"
#include "core/run_control.h"
#include "core/vcr/savestates.h"
#include "core/vcr/services.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tests/vcr/engine_probe.h"
#include "tools/headless/headless_host.h"

namespace seek_test {

// The engines the seek and warp tests run on: the pure interpreter and the recompiler users run.
inline std::string engine_name(const ::testing::TestParamInfo<int32_t>& i) {
  return i.param == 1 ? "Recompiler" : i.param == 0 ? "Cached" : "Pure";
}

using namespace std::chrono_literals;

// Builds a command block at RDRAM 0x1000 that reads the buttons of `controllers` controllers (one
// 8-byte slot each: a filler byte, the command, the answer), then forever: SI write of the block, SI
// read of the answers to 0x2000, s0 = s0 * 3 + answer for each controller in turn (so the order of the
// answers matters), s0 stored at 0x3000, a short delay loop.
inline std::vector<uint32_t> poll_program(uint16_t delay, int controllers = 1) {
  namespace m = rom_fixture::mips;
  constexpr int r0 = 0, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, s0 = 16;
  const auto addu = [](int rd, int rs, int rt) {
    return uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint32_t(rd) << 11 | 0x21;
  };
  const auto sll = [](int rd, int rt, int sa) {
    return uint32_t(rt) << 16 | uint32_t(rd) << 11 | uint32_t(sa) << 6;
  };
  std::vector<uint32_t> p = {m::lui(t0, 0xA000), m::lui(t1, 0xFF01), m::ori(t1, t1, 0x0401)};
  for (int c = 0; c < controllers; ++c) {
    const int16_t slot = int16_t(0x1000 + 8 * c);
    p.push_back(m::sw(t1, slot, t0));      // filler, tx 1, rx 4, read buttons
    p.push_back(m::sw(r0, slot + 4, t0));  // the answer
  }
  p.insert(p.end(), {
                        m::lui(t1, 0xFE00),
                        m::sw(t1, int16_t(0x1000 + 8 * controllers), t0),  // end of commands
                        m::ori(t1, r0, 1),
                        m::sw(t1, 0x103C, t0),  // control byte: process
                        m::lui(t2, 0xA480),     // SI registers
                    });
  const size_t loop = p.size();
  p.insert(p.end(), {
                        m::ori(t1, r0, 0x1000),
                        m::sw(t1, 0x00, t2),  // SI DRAM address
                        m::lui(t3, 0x1FC0),
                        m::ori(t3, t3, 0x07C0),
                        m::sw(t3, 0x10, t2),  // SI write 64B
                        m::ori(t1, r0, 0x2000),
                        m::sw(t1, 0x00, t2),
                        m::sw(t3, 0x04, t2),  // SI read 64B
                    });
  for (int c = 0; c < controllers; ++c) {
    p.insert(p.end(), {m::lw(t4, int16_t(0x2004 + 8 * c), t0), sll(t6, s0, 1), addu(s0, s0, t6), addu(s0, s0, t4)});
  }
  p.insert(p.end(), {
                        m::sw(s0, 0x3000, t0),
                        m::ori(t5, r0, delay),
                        m::addiu(t5, t5, -1),
                        0x14000000u | uint32_t(t5) << 21 | 0xFFFEu,  // bne t5, r0, back to the addiu
                        0,
                    });
  p.push_back(0x08000000u | ((0xA4000040u + 4u * uint32_t(loop)) & 0x0FFFFFFF) >> 2);
  p.push_back(0);
  return p;
}

// The ROM of poll_program for 1 to 4 controllers; each has a name of its own.
inline std::filesystem::path poll_rom(int controllers = 1) {
  static std::mutex m;
  static std::map<int, std::filesystem::path> made;
  std::lock_guard lock(m);
  std::filesystem::path& path = made[controllers];
  if (path.empty()) {
    const auto dir = test_paths::scratch_dir("seek-rom");
    const std::string n = controllers == 1 ? "" : std::to_string(controllers);
    path = rom_fixture::write(dir / ("seekpoll" + n + ".z64"),
                              rom_fixture::make({.name = "SEEK POLL" + (n.empty() ? n : " " + n),
                                                 .boot = poll_program(0x400, controllers)}));
  }
  return path;
}

// The scripted controller: a sample per poll that differs from its neighbours.
inline uint32_t scripted_sample(uint64_t n) {
  return uint32_t(0x01000000u * ((n * 7) & 0x7F) + n * 3 + 1);
}

// Where the emulation halted: the movie's sample and the machine's hash there (sample -1: it did not).
struct Halt {
  int32_t sample = -1;
  uint64_t hash = 0;
};

class Host {
 public:
  // With `controllers` plugged in (1 to 4), each taking the next scripted sample at its poll.
  explicit Host(int controllers = 1) : controllers_(controllers) {
    headless::init();
    headless::set_controllers(uint32_t(controllers));
    CoreParams& p = headless::params();
    p.get_keys = [this](int32_t channel, CoreButtons* s) {
      s->value = channel < controllers_ ? scripted_sample(polls_++) : 0;
    };
    p.callbacks.input = [this](CoreButtons*, int32_t) { on_input(); };
    const auto note = [this](std::string e) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
      cv_.notify_all();
    };
    p.callbacks.seek_status_changed = [note] { note("status"); };
    p.callbacks.seek_completed = [note] { note("completed"); };
    p.callbacks.warp_modify_status_changed = [note](bool b) { note(b ? "warp:true" : "warp:false"); };
    p.callbacks.readonly_changed = [note](bool b) { note(b ? "readonly:true" : "readonly:false"); };
    p.callbacks.emu_paused_changed = [this](bool) { cv_.notify_all(); };
    CoreCfg& c = headless::config().core;
    c.core_type = 2;  // the pure interpreter unless a test picks another engine before start()
    c.is_frame_skip_enabled = 1;
    c.vcr_backups = 0;
    c.vcr_readonly = 0;
    c.seek_savestate_interval = 10;
    c.seek_savestate_max_count = 20;
    headless::set_saves_folder(test_paths::scratch_dir("seek-saves"));
    ctx().vr_set_speed_mode(CoreSpeedMode::UltraFastForward);
  }
  ~Host() {
    close();
    headless::set_controllers(1);
  }

  static CoreCtx& ctx() { return headless::ctx(); }

  bool start() { return start(poll_rom(controllers_)); }
  bool start(const std::filesystem::path& rom) {
    headless::set_rom_folder(rom.parent_path());
    polls_ = 0;
    return ctx().vr_start_rom(rom) == CoreResult::res_ok;
  }
  void close() {
    hold(false);
    if (ctx().vr_get_launched()) {
      ctx().vr_resume_emu();
      ctx().vr_close_rom(true);
    }
  }

  // Pauses the emulator at the poll of sample `s` (the poll of s - 1 asks for it).
  void pause_at(int32_t s) {
    std::lock_guard lock(mutex_);
    pause_points_.insert(s);
  }
  // Waits until the emulator is paused with `sample` as the movie's current sample and no seek runs.
  // It gives up when the movie's sample has not moved for `stall`: on a loaded machine a run of a few
  // hundred samples can take longer than any fixed limit, but it keeps moving.
  bool wait_paused_at(int32_t sample, std::chrono::milliseconds stall = 20s) {
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start + stall;
    int32_t seen = vcr_current_sample.load();
    while (std::chrono::steady_clock::now() < deadline) {
      if (vr_get_paused() && vcr_current_sample.load() == sample && !ctx().vcr_is_seeking()) {
        // The emulation thread parks at the next poll; a queued hash is taken there.
        return true;
      }
      if (const int32_t now = vcr_current_sample.load(); now != seen) {
        seen = now;
        // Moving, but not for ever: a run that never pauses there still ends the wait.
        deadline = std::min(std::chrono::steady_clock::now() + stall, start + 150s);
      }
      std::this_thread::sleep_for(1ms);
    }
    std::fprintf(stderr, "not paused at %d: paused %d, sample %d, seeking %d, task %d\n", sample,
                 int(vr_get_paused()), vcr_current_sample.load(), int(ctx().vcr_is_seeking()),
                 int(ctx().vcr_get_task()));
    return false;
  }
  // Waits for a seek or warp modify that pauses at its end to halt, wherever that is: once the emulator
  // is paused with no seek running, the hash is taken where the emulation thread parks, and the sample
  // it parked at is final then. Gives up when the movie has not moved for `stall`, or keeps moving
  // for a minute (a recording that runs on instead of halting).
  Halt wait_halted(std::chrono::milliseconds stall = 20s) {
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start + stall;
    int32_t seen = vcr_current_sample.load();
    while (!(vr_get_paused() && !ctx().vcr_is_seeking())) {
      if (const int32_t now = vcr_current_sample.load(); now != seen) {
        seen = now;
        deadline = std::min(std::chrono::steady_clock::now() + stall, start + 60s);
      }
      if (std::chrono::steady_clock::now() > deadline) return {};
      std::this_thread::sleep_for(1ms);
    }
    Halt h;
    h.hash = state_hash();
    h.sample = vcr_current_sample.load();
    return h;
  }
  // The hash of the paused machine (taken by the savestate queue where the emulation thread parks).
  // A save at a poll brings the lazily kept Count up to the poll (and finishes the poll's SI DMA when
  // its event is not queued yet), which the SI read does right after the poll anyway; a hash-only image
  // leaves both as they are. The movie's seek savestate of the poll where the emulation parks waits in
  // the pause for the same step as this hash, and which of the two runs first depends on when this
  // thread queues it: a save of its own first makes every hash see the poll caught up, whichever.
  uint64_t state_hash() {
    EXPECT_TRUE(save_now());
    return raw_state_hash();
  }
  // The hash-only image as it is, without the save that catches the poll up.
  uint64_t raw_state_hash() {
    std::mutex m;
    std::condition_variable cv;
    std::optional<uint64_t> h;
    EXPECT_TRUE(st_sync_hash([&](uint64_t v) {
      std::lock_guard lock(m);
      h = v;
      cv.notify_all();
    }));
    std::unique_lock lock(m);
    cv.wait_for(lock, 30s, [&] { return h.has_value(); });
    EXPECT_TRUE(h.has_value());
    return h.value_or(0);
  }
  // A save of the paused machine to memory (its image dropped), done where the emulation thread parks.
  bool save_now() {
    std::mutex m;
    std::condition_variable cv;
    std::optional<CoreResult> r;
    const bool queued = st_save_memory_keeping(
        [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) {
          std::lock_guard lock(m);
          r = info.result;
          cv.notify_all();
        },
        [](std::vector<uint8_t>&&) {});
    if (!queued) return false;
    std::unique_lock lock(m);
    cv.wait_for(lock, 30s, [&] { return r.has_value(); });
    return r == CoreResult::res_ok;
  }
  // Holds the emulation thread inside the next input event (no lock of the core held) until released.
  void hold(bool on) {
    std::lock_guard lock(mutex_);
    hold_ = on;
    cv_.notify_all();
  }
  bool wait_held() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 30s, [this] { return held_; });
  }
  std::vector<std::string> take_events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  void print_log_tail(size_t n = 40000) {
    const auto lines = headless::log_lines();
    for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) {
      std::fprintf(stderr, "  | %s\n", lines[i].c_str());
    }
  }
  CoreCfg& cfg() { return headless::config().core; }

  // Records a movie from a start savestate until it holds `samples` samples, paused there. (A start
  // from power-on skips a number of polls that depends on when the reset job finishes, so two
  // replays of it need not meet the same machine state.)
  bool record(const std::filesystem::path& movie, int32_t samples) {
    pause_at(samples);
    if (ctx().vcr_start_record(movie, 1, "seek", "test") != CoreResult::res_ok) return false;
    ctx().vr_resume_emu();
    return wait_paused_at(samples);
  }

 private:
  void on_input() {
    {
      std::unique_lock lock(mutex_);
      if (hold_) {
        held_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return !hold_; });
        held_ = false;
      }
    }
    const int32_t next = vcr_current_sample.load() + 1;
    bool pause = false;
    {
      std::lock_guard lock(mutex_);
      if (pause_points_.erase(next)) pause = true;
    }
    if (pause) vr_pause_emu();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  std::set<int32_t> pause_points_;
  bool hold_ = false, held_ = false;
  const int controllers_;
  uint64_t polls_ = 0;
};

}  // namespace seek_test
