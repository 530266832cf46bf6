#pragma once
// The render thread and its queue of numbered commands. Every OpenGL call happens on the render
// thread; the other threads post a command and, except for the render thread's own posts, wait until
// it has been carried out.
//
// Threads: vid_start_render_thread and vid_stop_render_thread on the GUI thread (events) or at exit;
// vid_post_command_wait from any thread but the render thread; vid_post_command from the render
// thread only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

enum RenderCommand : int32_t {
  RENDER_SHUTDOWN = 0,
  RENDER_START = 1,
  RENDER_PROCESS_DLIST = 3,
  RENDER_READ_SCREEN = 7,
  RENDER_RECREATE_CONTEXT = 8,
  RENDER_CLEAR_SCREEN = 9,
};

// True while a display list runs; setting dl_halt ends it after the command in progress.
extern std::atomic<bool> dl_in_task;
extern std::atomic<bool> dl_halt;

// True while a render thread exists that takes commands (created and not ended).
bool vid_render_thread_running();
// Creates the thread when there is none (or only an ended one), then posts command 1 and waits.
bool vid_start_render_thread();
// Halts a running display list, posts command 0, waits and joins. Nothing when there is no thread.
void vid_stop_render_thread();
// Posts and waits until the render thread has carried the command out. False when it was not: at once
// when no thread takes commands, or once a thread ending by its own command 0 has dropped it.
bool vid_post_command_wait(RenderCommand command);
// Posts without waiting (the render thread's own command 0).
void vid_post_command(RenderCommand command);
// True on the render thread.
bool vid_on_render_thread();

namespace video_testing {
// Runs in place of the task loop for command 3 while set; null restores the task loop.
void set_dlist_override(std::function<void()> body);
// Every command the render thread has carried out since the last call, in order.
std::vector<int32_t> take_executed_commands();
}  // namespace video_testing
