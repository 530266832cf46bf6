// The exports, the events and the render queue over the fake GL: what runs when, what waits, and that
// nothing waits for a thread that is gone.
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "plugins/video/video_config_dialog.h"
#include "plugins/video/video_context.h"
#include "tests/video/video_fixture.h"

namespace {

using namespace video_test;
using video_testing::take_executed_commands;

// Drives the plugin's exports and events against a fake GL and checks what the render thread
// executed, which GL calls it made and what it logged. An event or export posts a numbered command
// to that thread, and take_executed_commands hands over the numbers run since it was last called,
// so each expected list starts where the previous one ended. The fake's GL calls and context
// attempts instead add up through a test unless it resets them. Tests of waiting and shutdown
// replace the display-list work with their own task, which must be set before ProcessDList is
// called.
class Exports : public VideoTest {};

// Runs as the task for command 3 until the close halts it, as a display list that never ends would.
void endless_task() {
  // Cleared before dl_in_task is raised. The test sends its close only after seeing dl_in_task, so
  // this line cannot wipe out the halt that ends the loop.
  dl_halt = false;
  dl_in_task = true;
  while (!dl_halt) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  dl_in_task = false;
}

TEST_F(Exports, Metadata) {
  VireoPluginMetadata m;
  // The non-zero fill exposes a field the export forgets: type would not read 0.
  std::memset(&m, 0x55, sizeof m);
  VireoBuiltinOrvoVideoGetMetadata(&m);
  EXPECT_EQ(m.type, 0);
  EXPECT_STREQ(m.name, "Orvo Video");
  // rfind from position 0 can match only at the start, so this is a prefix test and the rest of
  // the link stays free.
  EXPECT_EQ(std::string(m.description).rfind("Built-in plugin for Quillon.\n\nhttps://", 0), 0u)
      << m.description;
  VireoBuiltinOrvoVideoGetMetadata(nullptr);
}

TEST_F(Exports, NothingRunsBeforeTheRomOpens) {
  VireoBuiltinOrvoVideoProcessDList();
  int32_t w = -1, h = -1;
  VireoBuiltinOrvoVideoReadVideo(nullptr, &w, &h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // A buffer without a thread is kept but not written.
  std::vector<uint8_t> buffer(16, 0xCD);
  VireoBuiltinOrvoVideoReadVideo(buffer.data(), &w, &h);
  EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xCD));
  send(VireoSpec::event_rom_closed);
  EXPECT_TRUE(take_executed_commands().empty());
  EXPECT_TRUE(fake_gl::calls().empty());
  EXPECT_FALSE(vid_render_thread_running());
}

TEST_F(Exports, RomOpenMakesTheFrameBufferAndReadsBackBottomUpBgra) {
  send(VireoSpec::event_rom_open);
  ASSERT_TRUE(vid_render_thread_running());
  EXPECT_EQ(take_executed_commands(), std::vector<int32_t>{1});
  EXPECT_EQ(fvh::resizes(), (std::vector<std::pair<int32_t, int32_t>>{{640, 480}}));
  // ES 3.0 first, and the first attempt is enough.
  ASSERT_EQ(fake_gl::create_attempts().size(), 1u);
  EXPECT_EQ(fake_gl::create_attempts()[0], (std::array<uint8_t, 9>{0x03, 2, 8, 8, 8, 0, 24, 8, 0}));
  EXPECT_TRUE(vid_is_gles());
  EXPECT_EQ(fvh::lines("info"), std::vector<std::string>{"OrvoVideo: running on an OpenGL ES 2.0 context."});
  const auto storage = fake_gl::calls("glRenderbufferStorage");
  ASSERT_EQ(storage.size(), 2u);
  EXPECT_EQ(storage[0].args, (std::vector<double>{0x8D41, 0x8058, 640, 480}));
  EXPECT_EQ(storage[1].args, (std::vector<double>{0x8D41, 0x88F0, 640, 480}));
  EXPECT_EQ(fake_gl::count("glEnableVertexAttribArray"), 6u);
  const auto pointers = fake_gl::calls("glVertexAttribPointer");
  ASSERT_EQ(pointers.size(), 6u);
  // Argument 4 is the stride: all six attributes step through one interleaved vertex of 68 bytes.
  for (const auto& c : pointers) EXPECT_EQ(c.args[4], 68) << "stride";

  int32_t w = 0, h = 0;
  VireoBuiltinOrvoVideoReadVideo(nullptr, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  // The fake fills a read with the last clear colour: the frame buffer's black.
  std::vector<uint8_t> buffer(size_t(w) * h * 4 + 8, 0xCD);
  VireoBuiltinOrvoVideoReadVideo(buffer.data(), nullptr, nullptr);
  // Two reads have happened by now, but the size query with a null buffer adds no glFinish.
  EXPECT_EQ(fake_gl::count("glFinish"), 1u);
  for (size_t i = 0; i < size_t(w) * h; ++i)
    ASSERT_EQ(std::memcmp(&buffer[4 * i], "\x00\x00\x00\xFF", 4), 0) << "pixel " << i;
  // The 8 bytes past the 640 x 480 x 4 = 1,228,800 of the picture are a guard against writing too
  // far.
  EXPECT_EQ(std::memcmp(&buffer[size_t(w) * h * 4], "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD", 8), 0);

  // ROM closed clears colour and depth; ROM open again keeps the thread and its context.
  send(VireoSpec::event_rom_closed);
  const auto clears = fake_gl::calls("glClear");
  EXPECT_EQ(clears.back().args, std::vector<double>{0x4000 | 0x0100});
  send(VireoSpec::event_rom_open);
  // The copy ran as 7, the ROM close as 9 and the second open as 1. The size query posted nothing,
  // or there would be a further entry.
  EXPECT_EQ(take_executed_commands(), (std::vector<int32_t>{7, 9, 1}));
  EXPECT_EQ(fake_gl::create_attempts().size(), 1u);
  EXPECT_EQ(fake_gl::live_contexts(), 1);
}

TEST_F(Exports, OnlyTheLastCloseEndsTheThread) {
  // Adds a second user, so two closes are needed; tests that send no attach end the thread with
  // one.
  send(VireoSpec::event_attach, fvh::services());
  send(VireoSpec::event_rom_open);
  send(VireoSpec::event_close);
  EXPECT_TRUE(vid_render_thread_running());
  EXPECT_EQ(fake_gl::live_contexts(), 1);
  send(VireoSpec::event_close);
  EXPECT_FALSE(vid_render_thread_running());
  // Nothing stands between 1 and 0, so the first close posted no command at all.
  EXPECT_EQ(take_executed_commands(), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(fake_gl::live_contexts(), 0);
  // A new run gets a new thread and a new context.
  send(VireoSpec::event_attach, fvh::services());
  send(VireoSpec::event_rom_open);
  EXPECT_EQ(fake_gl::create_attempts().size(), 2u);
  EXPECT_EQ(fake_gl::live_contexts(), 1);
}

TEST_F(Exports, ACloseDuringALongTaskEndsItAfterTheCommand) {
  send(VireoSpec::event_rom_open);
  video_testing::set_dlist_override(&endless_task);
  std::atomic<bool> returned{false};
  // ProcessDList blocks until its task is done, so it needs its own thread; called from the test's
  // thread, the close below would never be sent.
  std::thread emulation([&] {
    VireoBuiltinOrvoVideoProcessDList();
    returned = true;
  });
  ASSERT_TRUE(eventually([] { return dl_in_task.load(); }));
  EXPECT_FALSE(returned);
  send(VireoSpec::event_close);
  emulation.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(vid_render_thread_running());
  // The shutdown, 0, comes after 3: the close halts the task, but the command still completes
  // before the thread ends.
  EXPECT_EQ(take_executed_commands(), (std::vector<int32_t>{1, 3, 0}));
}

TEST_F(Exports, UnusedCommandNumbersDoNothing) {
  send(VireoSpec::event_rom_open);
  take_executed_commands();
  const size_t gl_calls = fake_gl::calls().size();
  // The wait must succeed for a number without work too, otherwise the poster would hang or see a
  // failure.
  for (int32_t command : {2, 4, 5, 6, 10, -1}) EXPECT_TRUE(vid_post_command_wait(RenderCommand(command)));
  EXPECT_EQ(take_executed_commands(), (std::vector<int32_t>{2, 4, 5, 6, 10, -1}));
  EXPECT_EQ(fake_gl::calls().size(), gl_calls);
  // Events above 5 and event 2 are ignored.
  send(2);
  send(6);
  send(200);
  EXPECT_TRUE(take_executed_commands().empty());
}

TEST_F(Exports, AThreadEndedByItsOwnCommandZeroWaitsForNobody) {
  send(VireoSpec::event_rom_open);
  // The task runs on the render thread itself, so it uses the post that does not wait; waiting
  // here would make the thread wait for itself.
  video_testing::set_dlist_override([] { vid_post_command(RENDER_SHUTDOWN); });
  VireoBuiltinOrvoVideoProcessDList();
  // Polled, because ProcessDList may return when command 3 is done, before the thread has taken
  // the 0.
  ASSERT_TRUE(eventually([] { return !vid_render_thread_running(); }));
  EXPECT_EQ(fake_gl::live_contexts(), 0);
  // Every export returns at once from now on.
  VireoBuiltinOrvoVideoProcessDList();
  std::vector<uint8_t> buffer(640 * 480 * 4, 0xCD);
  int32_t w = 0, h = 0;
  VireoBuiltinOrvoVideoReadVideo(buffer.data(), &w, &h);
  EXPECT_EQ(buffer[0], 0xCD);
  send(VireoSpec::event_rom_closed);
  // The display list, read and ROM close sent after the 0 left no entry.
  EXPECT_EQ(take_executed_commands(), (std::vector<int32_t>{1, 3, 0}));
  // The next ROM open starts again; the close then joins.
  send(VireoSpec::event_rom_open);
  EXPECT_TRUE(vid_render_thread_running());
  send(VireoSpec::event_close);
  EXPECT_FALSE(vid_render_thread_running());
  // The new thread finds no leftovers from the calls made while none was running.
  EXPECT_EQ(take_executed_commands(), (std::vector<int32_t>{1, 0}));
}

TEST_F(Exports, ASizeChangeBetweenQueryAndCopyCopiesNothing) {
  send(VireoSpec::event_rom_open);
  int32_t w = 0, h = 0;
  VireoBuiltinOrvoVideoReadVideo(nullptr, &w, &h);
  std::vector<uint8_t> buffer(size_t(w) * h * 4, 0xCD);
  // The dialog rebuilds at 800 x 600 between the caller's query and its copy.
  VideoDialogControls controls = vid_dialog_initial(vid_config_snapshot());
  controls.width_text = "800";
  controls.height_text = "600";
  vid_dialog_apply(controls);
  EXPECT_EQ(fb_width, 800u);
  VireoBuiltinOrvoVideoReadVideo(buffer.data(), nullptr, nullptr);
  // The buffer holds 640 x 480 x 4 = 1,228,800 bytes, while 800 x 600 needs 1,920,000; a copy
  // would overrun it by 691,200.
  EXPECT_EQ(fake_gl::count("glReadPixels"), 0u);
  EXPECT_EQ(buffer, std::vector<uint8_t>(size_t(w) * h * 4, 0xCD));
  // Asked again, the caller gets the new size and a copy.
  VireoBuiltinOrvoVideoReadVideo(nullptr, &w, &h);
  buffer.assign(size_t(w) * h * 4, 0xCD);
  VireoBuiltinOrvoVideoReadVideo(buffer.data(), nullptr, nullptr);
  EXPECT_EQ(fake_gl::count("glReadPixels"), 1u);
  EXPECT_EQ(buffer[3], 0xFF);
}

TEST_F(Exports, NoUsableEsContextFallsBackToDesktop) {
  // The options read in order: refuse ES, refuse desktop, functions absent from an ES context,
  // functions absent from a desktop one.
  struct Case {
    const char* name;
    fake_gl::Options options;
    std::vector<std::string> errors;
  } cases[] = {
      {"ES refused", {true, false, {}, {}}, {}},
      // An ES context without frame-buffer objects is no context for this plugin.
      {"ES without frame-buffer objects",
       {false, false, {"glGenFramebuffers"}, {}},
       {"Error initializing GLAD (OpenGL ES 2.0+)", "[OrvoVideo] OpenGL function missing: glGenFramebuffers"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the previous case's thread first; a ROM open with a live thread keeps its context and
    // would make no new attempts.
    vid_stop_render_thread();
    fake_gl::reset();
    fvh::clear();
    fake_gl::set_options(c.options);
    send(VireoSpec::event_rom_open);
    ASSERT_TRUE(vid_render_thread_running());
    const auto attempts = fake_gl::create_attempts();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0][1], 2);
    EXPECT_EQ(attempts[1], (std::array<uint8_t, 9>{0x12, 1, 8, 8, 8, 0, 24, 8, 0}));
    EXPECT_FALSE(vid_is_gles());
    EXPECT_EQ(fvh::lines("info"),
              (std::vector<std::string>{"OpenGL ES 3.0 context unavailable; falling back to desktop OpenGL.",
                                        "OrvoVideo: running on a desktop OpenGL compatibility context."}));
    EXPECT_EQ(fvh::lines("error"), c.errors);
    EXPECT_EQ(fake_gl::live_contexts(), 1) << "a failed ES context is destroyed";
    EXPECT_EQ(fvh::resizes().size(), 1u);
  }
}

TEST_F(Exports, MsaaIsOnlyWarnedAbout) {
  VideoSettings s;
  s.msaa = 4;
  // Stored before the ROM opens, since that is when the context is requested.
  vid_config_store(s);
  send(VireoSpec::event_rom_open);
  EXPECT_EQ(fvh::lines("warn"),
            std::vector<std::string>{"MSAA is not supported with FBO rendering yet; ignoring it."});
  EXPECT_EQ(fake_gl::create_attempts().at(0)[8], 0);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST_F(Exports, NoDesktopContextEitherIsFatal) {
  // This style runs the test afresh in a new process instead of continuing from a plain fork,
  // which matters in a program with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fake_gl::Options cases[] = {
      {true, true, {}, {}},
      // A 2.1 context without frame-buffer objects.
      {true, false, {}, {"glBindFramebuffer"}},
  };
  for (const fake_gl::Options& options : cases) {
    // The statement runs in the child process, so neither the options nor the thread carry over to
    // the next case.
    EXPECT_DEATH(
        {
          fake_gl::set_options(options);
          send(VireoSpec::event_rom_open);
        },
        "Creating fallback desktop OpenGL context failed\\.");
  }
}
#endif

}  // namespace
