// The compositor's frame: the holder's sizes and copies, the frame logic against a plugin's frame
// exports (size changes, frames not there yet, savestate screens) and a reader copying while the
// emulation thread changes sizes. The tests share the compositor's one state and run in file order.
#include "frontend/qve_frame_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "frontend/qve_compositor.h"
#include "tests/shell/support/fake_qve_plugin.h"
#include "tests/shell/support/log_capture.h"
#include "tests/shell/support/watchdog.h"

namespace {

using shell_test::FakeQvePlugin;

std::pair<int32_t, int32_t> held_size() {
  int32_t w = -1, h = -1;
  QVECompositor::get_video_size(&w, &h);
  return {w, h};
}

size_t creation_lines(shell_test::LogCapture& log, int32_t w, int32_t h) {
  const std::string text =
      "Creating QVE (D3D11) context with size " + std::to_string(w) + "x" + std::to_string(h) + "...";
  size_t n = 0;
  for (const auto& l : log.sink().lines()) n += l.level == spdlog::level::info && l.text == text;
  return n;
}

bool all_bytes(const std::vector<uint8_t>& v, size_t count, uint8_t value) {
  return std::all_of(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(count),
                     [&](uint8_t b) { return b == value; });
}

TEST(QVEFrameBuffer, ResizeGivesAZeroedAlignedFrameAndInvalidSizesAnEmptyOne) {
  struct Case {
    int32_t w, h;
    int32_t held_w, held_h;
  };
  QVEFrameBuffer frame;
  for (const Case& c : {Case{320, 240, 320, 240}, Case{640, 480, 640, 480}, Case{1, 1, 1, 1},
                        Case{0, 0, 0, 0}, Case{640, 0, 0, 0}, Case{-320, 240, 0, 0}, Case{3, 5, 3, 5}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // Dirty the old frame first: the new one must not inherit it.
    frame.with_pixels([](uint8_t* p, int32_t w, int32_t h) {
      if (p) std::fill(p, p + qve_frame_bytes(w, h), uint8_t{0xAB});
    });
    ASSERT_TRUE(frame.resize(c.w, c.h));
    int32_t w = -1, h = -1;
    frame.size(&w, &h);
    EXPECT_EQ(w, c.held_w);
    EXPECT_EQ(h, c.held_h);
    EXPECT_EQ(qve_frame_bytes(c.w, c.h), size_t(c.held_w) * size_t(c.held_h) * 4);
    frame.with_pixels([&](uint8_t* p, int32_t pw, int32_t ph) {
      EXPECT_EQ(p == nullptr, c.held_w == 0);
      if (!p) return;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      EXPECT_TRUE(std::all_of(p, p + qve_frame_bytes(pw, ph), [](uint8_t b) { return b == 0; }));
    });
  }
  // The largest sides still compute their size without overflow.
  EXPECT_EQ(qve_frame_bytes(INT32_MAX, INT32_MAX), size_t(INT32_MAX) * size_t(INT32_MAX) * 4);
}

TEST(QVEFrameBuffer, CopiesOnlyWhatIsHeldAndTheSizedCopyOnlyForThatSize) {
  QVEFrameBuffer frame;
  std::vector<uint8_t> out(64, 0xEE);
  frame.copy_to(out.data());  // empty: nothing written
  EXPECT_TRUE(all_bytes(out, out.size(), 0xEE));
  EXPECT_FALSE(frame.copy_to(out.data(), 0, 0));

  ASSERT_TRUE(frame.resize(2, 2));
  const std::vector<uint8_t> source(16, 0x5A);
  frame.load_from(source.data());
  EXPECT_FALSE(frame.copy_to(out.data(), 2, 1));
  EXPECT_FALSE(frame.copy_to(out.data(), 4, 1));  // the same byte count is not the same frame
  EXPECT_TRUE(all_bytes(out, out.size(), 0xEE));
  EXPECT_TRUE(frame.copy_to(out.data(), 2, 2));
  EXPECT_TRUE(all_bytes(out, 16, 0x5A));
  EXPECT_EQ(out[16], 0xEE);  // not a byte beyond the frame
}

// Must run before any other compositor test: it needs the state of a fresh start.
TEST(QVECompositorFrames, NothingBeforeTheFirstFrameEndsTheProgram) {
  shell_test::LogCapture log;
  std::vector<uint8_t> screen(320 * 240 * 4, 0x11);
  {
    // No plugin frame exports at all.
    QVECompositor::update_screen();
    QVECompositor::load_screen(screen.data());
  }
  FakeQvePlugin plugin(0, 0);
  QVECompositor::load_screen(screen.data());  // a savestate loaded before the first frame
  QVECompositor::update_screen();             // a first frame of 0 x 0
  FakeQvePlugin::set_size(-1, 240);
  QVECompositor::update_screen();
  EXPECT_EQ(held_size(), std::make_pair(0, 0));
  EXPECT_EQ(FakeQvePlugin::reads.load(), 0u);  // nothing to read into
  std::vector<uint8_t> out(16, 0xEE);
  QVECompositor::copy_video(out.data());
  EXPECT_TRUE(all_bytes(out, out.size(), 0xEE));
  EXPECT_TRUE(log.sink().lines().empty());
  QVECompositor::load_screen(nullptr);
}

TEST(QVECompositorFrames, TheHeldSizeFollowsThePluginWithOneLinePerChange) {
  shell_test::LogCapture log;
  FakeQvePlugin plugin;
  struct Step {
    int32_t w, h;  // what the plugin reports
    int32_t held_w, held_h;
  };
  // A side of 0 is no frame: the last picture stays, and coming back to its size is no change.
  for (const Step& s : {Step{320, 240, 320, 240}, Step{320, 240, 320, 240}, Step{640, 480, 640, 480},
                        Step{0, 0, 640, 480}, Step{640, 480, 640, 480}, Step{320, 240, 320, 240}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    FakeQvePlugin::set_size(s.w, s.h);
    QVECompositor::update_screen();
    EXPECT_EQ(held_size(), std::make_pair(s.held_w, s.held_h));
    std::vector<uint8_t> out(size_t(s.held_w) * size_t(s.held_h) * 4);
    ASSERT_TRUE(QVECompositor::copy_video_of_size(out.data(), s.held_w, s.held_h));
    EXPECT_TRUE(all_bytes(out, out.size(), uint8_t(s.held_w & 0xFF)));
  }
  EXPECT_EQ(creation_lines(log, 320, 240), 2u);
  EXPECT_EQ(creation_lines(log, 640, 480), 1u);
  EXPECT_EQ(log.sink().lines().size(), 3u);
  int32_t only_width = 0;
  QVECompositor::get_video_size(&only_width, nullptr);
  QVECompositor::get_video_size(nullptr, nullptr);
  EXPECT_EQ(only_width, 320);
}

TEST(QVECompositorFrames, ASavestateScreenTakesThePluginsSizeOfNow) {
  shell_test::LogCapture log;
  FakeQvePlugin plugin(640, 480);
  QVECompositor::update_screen();
  // The plugin has gone to 320 x 240 since the last frame shown; the savestate's screen was matched
  // against that size and holds exactly its bytes (a larger copy would read beyond it).
  for (const auto& [w, h] : {std::pair{320, 240}, std::pair{640, 480}}) {
    SCOPED_TRACE(std::to_string(w));
    FakeQvePlugin::set_size(w, h);
    const uint64_t reads = FakeQvePlugin::reads.load();
    log.sink().clear();
    const std::vector<uint8_t> screen(size_t(w) * size_t(h) * 4, uint8_t(0x30 + w / 320));
    QVECompositor::load_screen(const_cast<uint8_t*>(screen.data()));
    EXPECT_EQ(held_size(), std::make_pair(w, h));
    std::vector<uint8_t> out(screen.size());
    ASSERT_TRUE(QVECompositor::copy_video_of_size(out.data(), w, h));
    EXPECT_EQ(out, screen);
    EXPECT_EQ(FakeQvePlugin::reads.load(), reads);  // the screen is the savestate's, not the plugin's
    EXPECT_EQ(creation_lines(log, w, h), 1u);
    EXPECT_EQ(log.sink().lines().size(), 1u);
  }
}

TEST(QVECompositorFrames, AReaderCopiesWhileTheWriterChangesSizes) {
  shell_test::Watchdog dog("frame reader and writer");
  shell_test::LogCapture log;
  FakeQvePlugin plugin(320, 240);
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> copies{0}, torn{0};
  // The frame held from the test before is a savestate's screen: show a plugin frame first, so that
  // every frame the reader can see is the plugin's.
  QVECompositor::update_screen();
  // A screenshot on the GUI thread: asks the size, then copies a frame of that size.
  std::thread reader([&] {
    std::vector<uint8_t> out(640 * 480 * 4);
    while (!stop.load()) {
      int32_t w = 0, h = 0;
      QVECompositor::get_video_size(&w, &h);
      QVECompositor::copy_video(out.data());  // never more than the largest frame of this test
      if (!QVECompositor::copy_video_of_size(out.data(), w, h)) continue;
      copies.fetch_add(1);
      // A frame just resized is zeros until the plugin has drawn into it; never a mix.
      const size_t n = qve_frame_bytes(w, h);
      if (!all_bytes(out, n, uint8_t(w & 0xFF)) && !all_bytes(out, n, 0)) torn.fetch_add(1);
    }
  });
  // The emulation thread: the size changes every fourth frame, reallocating the buffer, until the
  // reader has had its copies (a loaded machine may starve it for a while; the watchdog ends a hang).
  for (int i = 0; i < 400 || copies.load() < 50; ++i) {
    const bool big = (i / 4) % 2 != 0;
    FakeQvePlugin::set_size(big ? 640 : 320, big ? 480 : 240);
    QVECompositor::update_screen();
    if (i % 8 == 7) std::this_thread::yield();
  }
  stop = true;
  reader.join();
  EXPECT_GE(copies.load(), 50u);
  EXPECT_EQ(torn.load(), 0u);
}

}  // namespace
