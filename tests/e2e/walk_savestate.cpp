// quillon.exe driven as a user drives it, on the little game: paused with the Pause key, the current
// slot saved with its hotkey (I) writes the slot's file; the game runs on, is paused again, and the
// current slot loaded with its hotkey (P) brings back the frame count and the game's own frame number
// (a word of its RAM) exactly as they were at the save; resumed, the game runs on from there.
#include <gtest/gtest.h>

#include <thread>

#include "config/config.h"
#include "tests/e2e/support/walk.h"

namespace {

namespace fs = std::filesystem;
using namespace walk;

constexpr uint32_t k_game_frame = 0x00100000;  // the game's result 0: its frame number

// The slot files under the program's folder (the saves folder lies in it), with their sizes.
std::vector<std::pair<fs::path, uintmax_t>> slot_files(const fs::path& root, int slot) {
  std::vector<std::pair<fs::path, uintmax_t>> found;
  std::error_code ec;
  const std::string ext = ".st" + std::to_string(slot);
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && it->path().extension() == ext) found.emplace_back(it->path(), it->file_size(ec));
  return found;
}

bool paused_now(const fs::path& state, bool paused) {
  const auto s = fresh_state(state);
  return s && s->paused == paused;
}

bool press_pause(HWND main, const fs::path& state, bool to_paused) {
  return press_until(main, VK_PAUSE, [&](const State& s) { return s.paused == to_paused; }, state,
                     to_paused ? "the pause" : "the resume");
}

TEST(WalkSavestate, TheSlotHotkeysSaveAndLoadTheStateOfTheSave) {
  Walk w;
  w.name = "walk_savestate";
  w.rom = rom("play.z64");
  w.ram_address = k_game_frame;
  w.edit = [](Config& cfg) {
    cfg.st_slot = 3;
    cfg.increment_slot = 0;
  };
  const fs::path root = e2e::prepare({.name = w.name});
  w.body = [&](DWORD pid, HWND main, const fs::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    ASSERT_TRUE(slot_files(root, 3).empty()) << "a slot file before the save";
    ASSERT_TRUE(press_pause(main, state, true));
    const auto at_save = fresh_state(state);
    ASSERT_TRUE(at_save);
    ASSERT_GT(at_save->ram, 0u) << "the game counts its frames";

    // Save: the slot's file appears and is written out (its size holds still).
    ASSERT_TRUE(press_until(main, 'I', [&](const State&) { return !slot_files(root, 3).empty(); }, state,
                            "the save to slot 3"));
    std::vector<std::pair<fs::path, uintmax_t>> files;
    uintmax_t last_size = 0;
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for(
        [&] {
          files = slot_files(root, 3);
          if (files.size() != 1 || files[0].second == 0 || files[0].second != last_size) {
            last_size = files.empty() ? 0 : files[0].second;
            since = std::chrono::steady_clock::now();
            return false;
          }
          return std::chrono::steady_clock::now() - since > 500ms;
        },
        10s, "the file of slot 3 to be written"));
    EXPECT_TRUE(slot_files(root, 0).empty()) << "the save went to the current slot, 3";
    // Still paused on the frame of the save: the save changed nothing.
    const auto after_save = fresh_state(state);
    ASSERT_TRUE(after_save);
    EXPECT_TRUE(after_save->paused);
    EXPECT_EQ(after_save->frame, at_save->frame);
    EXPECT_EQ(after_save->ram, at_save->ram);

    // On, well past the save, and paused again.
    ASSERT_TRUE(press_pause(main, state, false));
    ASSERT_TRUE(wait_for(
        [&] {
          const auto s = read_state(state);
          return s && s->ram > at_save->ram + 60;
        },
        10s, "the game to run a second past the save"));
    ASSERT_TRUE(press_pause(main, state, true));
    const auto before_load = fresh_state(state);
    ASSERT_TRUE(before_load);
    ASSERT_GT(before_load->frame, at_save->frame);

    // Load: the frame count and the game's RAM as they were at the save.
    ASSERT_TRUE(press_until(main, 'P', [&](const State& s) { return s.frame <= at_save->frame; }, state,
                            "the load of slot 3"));
    const auto loaded = fresh_state(state);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->frame, at_save->frame) << "the frame count after the load";
    EXPECT_EQ(loaded->ram, at_save->ram) << "the game's frame number after the load";
    EXPECT_TRUE(paused_now(state, true)) << "the load leaves a paused game paused";
    save_settled_picture(main, "walk_savestate_loaded");

    // Resumed, the game runs on from the loaded frame.
    ASSERT_TRUE(press_pause(main, state, false));
    EXPECT_TRUE(frames_advance(state)) << "the game runs after the load";
    const auto on = fresh_state(state);
    ASSERT_TRUE(on);
    EXPECT_LT(on->ram, before_load->ram) << "the game went on from the save, not from where it was";
  };
  const e2e::Outcome out = run(w);
  EXPECT_TRUE(out.started);
  EXPECT_FALSE(out.timed_out);
}

}  // namespace
