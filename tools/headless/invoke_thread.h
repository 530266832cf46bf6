#pragma once
// A thread that stands in for the GUI thread: it runs what it is handed one callable at a time, the
// caller waiting, and carries an exception back to the caller as the shell's dispatcher does. A call
// made on the thread itself runs at once. While nothing is queued it may run an idle function every
// few milliseconds (the front end's timer pumps SDL's events so), outside its lock.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace headless {

class InvokeThread {
 public:
  explicit InvokeThread(std::function<void()> idle = {}) : m_idle(std::move(idle)), m_thread([this] { run(); }) {}
  ~InvokeThread() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  InvokeThread(const InvokeThread&) = delete;
  InvokeThread& operator=(const InvokeThread&) = delete;

  void invoke(const std::function<void()>& f) {
    if (std::this_thread::get_id() == m_thread.get_id()) return f();
    Packet packet{&f};
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&packet);
    m_cv.notify_all();
    m_cv.wait(lock, [&] { return packet.done; });
    if (packet.error) std::rethrow_exception(packet.error);
  }

 private:
  struct Packet {
    const std::function<void()>* f;
    std::exception_ptr error;
    bool done = false;
  };

  void run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      while (!m_stop && m_queue.empty()) {
        if (!m_idle) {
          m_cv.wait(lock);
          continue;
        }
        m_cv.wait_for(lock, std::chrono::milliseconds(5));
        lock.unlock();
        m_idle();
        lock.lock();
      }
      if (m_queue.empty()) return;
      Packet* packet = m_queue.front();
      m_queue.pop_front();
      lock.unlock();
      try {
        (*packet->f)();
      } catch (...) {
        packet->error = std::current_exception();
      }
      lock.lock();
      packet->done = true;
      m_cv.notify_all();
    }
  }

  std::function<void()> m_idle;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Packet*> m_queue;
  bool m_stop = false;
  std::thread m_thread;  // last: it starts with everything above made
};

}  // namespace headless
