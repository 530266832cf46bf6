// The render thread: takes numbered commands off a queue, one at a time in posting order, and
// reports each done through its promise. The thread builds the hq filters' colour table before its
// first command and ends after command 0; an ended thread completes every request still queued and
// every later post returns at once, so no caller can wait for a thread that is gone.
#include "plugins/video/render_queue.h"

#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "plugins/video/filters/texfilter_hqx.h"
#include "plugins/video/render_hooks.h"
#include "plugins/video/video_context.h"

std::atomic<bool> dl_in_task{false};
std::atomic<bool> dl_halt{false};

namespace {

struct RenderRequest {
  RenderCommand command = RENDER_SHUTDOWN;
  std::promise<int32_t> done;
};

struct RenderQueue {
  std::mutex render_mutex;
  std::condition_variable render_cv;
  std::deque<RenderRequest> render_queue;  // guarded by render_mutex
  bool accepting = false;                  // guarded: a thread exists and has not ended
  std::thread render_thread;               // GUI thread (and exit) only
  std::atomic<std::thread::id> render_thread_id{};

  std::mutex test_mutex;
  std::function<void()> dlist_override;
  std::vector<int32_t> executed;

  ~RenderQueue() {
    // Program exit: end the thread the last close did not.
    if (render_thread.joinable()) {
      post(RENDER_SHUTDOWN, true);
      render_thread.join();
    }
  }

  // Queues the command; the future is invalid when no thread takes commands.
  std::future<int32_t> post(RenderCommand command, bool want_future) {
    std::future<int32_t> future;
    {
      std::lock_guard lock(render_mutex);
      if (!accepting) return future;
      RenderRequest request{command, {}};
      if (want_future) future = request.done.get_future();
      render_queue.push_back(std::move(request));
    }
    render_cv.notify_one();
    return future;
  }
};

RenderQueue& queue() {
  static RenderQueue q;
  return q;
}

void run_command(RenderCommand command) {
  switch (command) {
    case RENDER_SHUTDOWN:
      vid_shutdown_renderer();
      vid_destroy_context();
      break;
    case RENDER_START:
      vid_reset_task_state();
      depth_list_init();
      gbi_init();
      vid_init_renderer();
      vid_create_fbo();
      break;
    case RENDER_PROCESS_DLIST: {
      std::function<void()> body;
      {
        std::lock_guard lock(queue().test_mutex);
        body = queue().dlist_override;
      }
      if (body) {
        body();
      } else {
        vid_process_dlist();
      }
      break;
    }
    case RENDER_READ_SCREEN:
      vid_read_screen();
      break;
    case RENDER_RECREATE_CONTEXT:
      vid_shutdown_renderer();
      vid_destroy_context();
      vid_init_renderer();
      vid_create_fbo();
      break;
    case RENDER_CLEAR_SCREEN:
      vid_clear_screen();
      break;
    default:
      break;  // not posted by anything: done without effect
  }
}

void vid_render_thread_main() {
  RenderQueue& q = queue();
  q.render_thread_id = std::this_thread::get_id();
  texfilter_hqx_build_yuv_table();
  for (;;) {
    RenderRequest request;
    {
      std::unique_lock lock(q.render_mutex);
      q.render_cv.wait(lock, [&] { return !q.render_queue.empty(); });
      request = std::move(q.render_queue.front());
      q.render_queue.pop_front();
    }
    run_command(request.command);
    {
      std::lock_guard lock(q.test_mutex);
      q.executed.push_back(request.command);
    }
    if (request.command == RENDER_SHUTDOWN) {
      std::deque<RenderRequest> left;
      {
        std::lock_guard lock(q.render_mutex);
        q.accepting = false;
        left.swap(q.render_queue);
      }
      request.done.set_value(1);
      // Completed without being carried out.
      for (RenderRequest& r : left) r.done.set_value(0);
      q.render_thread_id = std::thread::id();
      return;
    }
    request.done.set_value(1);
  }
}

void check_not_render_thread() {
  if (vid_on_render_thread())
    throw std::logic_error("[OrvoVideo] the render thread cannot wait for its own command");
}

}  // namespace

bool vid_on_render_thread() {
  return queue().render_thread_id.load() == std::this_thread::get_id();
}

bool vid_render_thread_running() {
  RenderQueue& q = queue();
  std::lock_guard lock(q.render_mutex);
  return q.accepting;
}

bool vid_start_render_thread() {
  check_not_render_thread();
  RenderQueue& q = queue();
  bool create = !q.render_thread.joinable();
  if (!create && !vid_render_thread_running()) {
    // Ended by its own command 0: gone, though not yet joined.
    q.render_thread.join();
    create = true;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (create) {
      dl_halt = false;
      q.render_thread = std::thread(&vid_render_thread_main);
      std::lock_guard lock(q.render_mutex);
      q.accepting = true;
    }
    std::future<int32_t> done = q.post(RENDER_START, true);
    // A thread ending by its own command 0 drains the start command unrun: wait for it, then start anew.
    if (done.valid() && done.get() == 1) break;
    q.render_thread.join();
    create = true;
  }
  return true;
}

void vid_stop_render_thread() {
  check_not_render_thread();
  RenderQueue& q = queue();
  if (!q.render_thread.joinable()) return;
  if (dl_in_task) dl_halt = true;
  std::future<int32_t> done = q.post(RENDER_SHUTDOWN, true);
  if (done.valid()) {
    // A display list that began after the check above would not see the halt: keep asking until
    // command 0 has run.
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
      if (dl_in_task) dl_halt = true;
  }
  q.render_thread.join();
  q.render_thread = std::thread();
}

bool vid_post_command_wait(RenderCommand command) {
  check_not_render_thread();
  std::future<int32_t> done = queue().post(command, true);
  return done.valid() && done.get() == 1;
}

void vid_post_command(RenderCommand command) {
  queue().post(command, false);
}

namespace video_testing {

void set_dlist_override(std::function<void()> body) {
  std::lock_guard lock(queue().test_mutex);
  queue().dlist_override = std::move(body);
}

std::vector<int32_t> take_executed_commands() {
  std::lock_guard lock(queue().test_mutex);
  std::vector<int32_t> out;
  out.swap(queue().executed);
  return out;
}

}  // namespace video_testing
