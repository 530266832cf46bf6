// quillon.exe driven as a user drives it, on the capture ROM (a picture through a graphics task and a
// sound buffer every frame): paused with the Pause key, Video Capture > Start Capture... from the menu
// with the keyboard, the file's path typed into its save dialog; the game stepped with the frame
// advance key, one VI at a time; Stop Capture from the menu. The built-in video plugin hands its
// frames to the project's ffmpeg ("-c copy -f nut"), and the file holds one frame for every VI the
// probe counted between the start and the stop, the last one too (its poll, where the game is held,
// has not written it: the stop does).
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "config/config.h"
#include "frontend/actions/app_action_paths.h"
#include "tests/capture/support/capture_tools.h"
#include "tests/e2e/support/real_input.h"
#include "tests/e2e/support/walk.h"

namespace {

namespace fs = std::filesystem;
namespace P = AppActionPaths;
using namespace walk;

constexpr int k_steps = 30;

// The main window's title names the file while the capture runs.
bool capturing(HWND main) {
  return title_of(main).find("walk.mp4") != std::string::npos;
}

TEST(WalkCapture, StartedAndStoppedFromTheMenuTheFileHoldsAFramePerVi) {
  Walk w;
  w.name = "walk_capture";
  w.rom = rom("capture_av.z64");
  w.edit = [](Config& cfg) {
    cfg.capture_mode = 0;  // the plugin's own frames
    cfg.encoder_type = Config::FFmpeg;
    cfg.ffmpeg_path = capture_test::ffmpeg();
    cfg.ffmpeg_options = "-c copy -f nut";
    cfg.synchronization_mode = 0;
  };
  const fs::path root = e2e::prepare({.name = w.name});
  const fs::path out = root / "walk.mp4";
  std::error_code ec;
  fs::remove(out, ec);
  int64_t vis = -1;
  w.body = [&](DWORD pid, HWND main, const fs::path& state) {
    ASSERT_TRUE(frames_advance(state)) << "the game runs";
    ASSERT_TRUE(press_until(main, VK_PAUSE, [](const State& s) { return s.paused; }, state, "the pause"));
    const std::vector<HWND> known = other_windows(pid, main);

    // Start Capture...: its save dialog, the path typed, Enter.
    ASSERT_TRUE(choose_from_menu(main, P::start_capture));
    HWND picker = wait_for_window(pid, main, "", 10s, known);
    ASSERT_NE(picker, nullptr);
    save_settled_picture(picker, "walk_capture_save_dialog");
    bring_to_front(picker);
    e2e::type_text(out.wstring());
    tap(VK_RETURN);
    ASSERT_TRUE(wait_for([&] { return other_windows(pid, main, known).empty(); }, 10s, "the save dialog to close"));
    ASSERT_TRUE(wait_for([&] { return capturing(main); }, 10s, "the title to name the capture's file"));
    const auto start = fresh_state(state);
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->paused) << "a paused game stays paused through the dialog";

    // One VI at a time.
    int64_t frame = start->frame;
    for (int i = 0; i < k_steps; ++i) {
      ASSERT_TRUE(press_until(main, VK_OEM_5, [&](const State& s) { return s.frame > frame && s.paused; }, state,
                              "frame advance " + std::to_string(i + 1)));
      const auto now = fresh_state(state);
      ASSERT_TRUE(now);
      frame = now->frame;
    }
    save_settled_picture(main, "walk_capture_capturing");

    ASSERT_TRUE(choose_from_menu(main, P::stop_capture));
    ASSERT_TRUE(wait_for([&] { return !capturing(main); }, 15s, "the title to drop the capture's file"));
    const auto stop = fresh_state(state);
    ASSERT_TRUE(stop);
    EXPECT_TRUE(stop->paused);
    vis = stop->frame - start->frame;
  };
  const e2e::Outcome o = run(w);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out);
  EXPECT_NE(o.log.find("[CaptureManager]: Capture finished."), std::string::npos) << o.log;
  ASSERT_GE(vis, k_steps);
  ASSERT_TRUE(fs::exists(out)) << o.log;
  const fs::path scratch = root / "probe";
  fs::create_directories(scratch, ec);
  size_t frames = 0;
  const std::string probed = capture_test::probe(out, "v:0", "stream=nb_read_frames", true, scratch);
  ASSERT_EQ(std::sscanf(probed.c_str(), "%zu", &frames), 1) << probed;
  // A VI's frame is written at the controller poll after it; the stop runs while the game is held at a
  // poll, before that poll writes, and writes the last VI stepped (the one the game is paused after)
  // itself: one frame for each VI.
  EXPECT_EQ(frames, static_cast<size_t>(vis)) << "frames in the file for the " << vis << " VIs stepped";
}

}  // namespace
