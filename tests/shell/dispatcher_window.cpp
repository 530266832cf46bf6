// The dispatcher on a real window's message queue (Windows only).
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "frontend/dispatcher.h"
#include "tests/shell/support/watchdog.h"

namespace {

Dispatcher* g_dispatcher = nullptr;
int g_messages = 0;  // 0x412 messages the window procedure received
std::vector<int> g_drain_of;

LRESULT CALLBACK test_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == k_dispatcher_message) {
    ++g_messages;
    g_dispatcher->execute(lp);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

struct WindowTest : ::testing::Test {
  HWND hwnd = nullptr;
  std::unique_ptr<Dispatcher> dispatcher;
  shell_test::Watchdog dog{"dispatcher window test"};

  void SetUp() override {
    static const bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = test_wndproc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"QuillonDispatcherTest";
      return RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    hwnd = CreateWindowExW(0, L"QuillonDispatcherTest", L"dispatcher", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                           nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) {
      // A Wine prefix whose desktop lost its display driver refuses top-level windows; a message-only
      // window has the same queue, send, post and destroy behaviour, which is all the dispatcher uses.
      std::printf("note: no top-level window (no display driver); using a message-only window\n");
      hwnd = CreateWindowExW(0, L"QuillonDispatcherTest", L"dispatcher", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    }
    ASSERT_NE(hwnd, nullptr);
    dispatcher = std::make_unique<Dispatcher>(hwnd);
    g_dispatcher = dispatcher.get();
    g_messages = 0;
  }
  void TearDown() override {
    if (hwnd) DestroyWindow(hwnd);
    g_dispatcher = nullptr;
  }

  // The GUI thread's message loop, until `f` is ready.
  template <typename T>
  T pump_until(std::future<T>& f) {
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      pump();
    }
    return f.get();
  }
  void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
};

}  // namespace

TEST_F(WindowTest, InvokeOnTheGuiThreadRunsInlineAndSendsNoMessage) {
  int ran = 0;
  dispatcher->invoke([&] {
    ++ran;
    dispatcher->invoke([&] { ++ran; });
  });
  pump();
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(g_messages, 0);
}

TEST_F(WindowTest, AnExceptionFromAWorkersInvokeComesBackAsItself) {
  const DWORD gui = GetCurrentThreadId();
  auto r = std::async(std::launch::async, [&]() -> std::pair<std::string, DWORD> {
    DWORD ran_on = 0;
    try {
      dispatcher->invoke([&] {
        ran_on = GetCurrentThreadId();
        throw std::runtime_error("x");
      });
    } catch (const std::runtime_error& e) {
      return {e.what(), ran_on};
    }
    return {"nothing thrown", ran_on};
  });
  const auto [what, ran_on] = pump_until(r);
  EXPECT_EQ(what, "x");
  EXPECT_EQ(ran_on, gui);
  EXPECT_EQ(g_messages, 1);
}

// The loop of a GUI thread that waits for a worker and serves only sent messages meanwhile.
TEST_F(WindowTest, AGuiThreadServingOnlySentMessagesStillRunsAWorkersInvoke) {
  DWORD ran_on = 0;
  HANDLE worker = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* out = static_cast<DWORD*>(p);
        g_dispatcher->invoke([out] { *out = GetCurrentThreadId(); });
        return 0;
      },
      &ran_on, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  while (MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  CloseHandle(worker);
  EXPECT_EQ(ran_on, GetCurrentThreadId());
}

// The invoked function sends to a window of the waiting thread, as activating a dialog can.
TEST_F(WindowTest, AnInvokedFunctionMaySendToTheCallersWindow) {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
      return m == WM_USER + 1 ? 42 : DefWindowProcW(h, m, w, l);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillonDispatcherCaller";
    return RegisterClassW(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  auto r = std::async(std::launch::async, [&] {
    HWND own = CreateWindowExW(0, L"QuillonDispatcherCaller", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    LRESULT answer = 0;
    dispatcher->invoke([&] { answer = SendMessageW(own, WM_USER + 1, 0, 0); });
    DestroyWindow(own);
    return answer;
  });
  EXPECT_EQ(pump_until(r), 42);
}

TEST_F(WindowTest, PostsRunInOrderInOneDrainAndAPostWhileDrainingJoinsIt) {
  std::vector<std::string> order;
  std::vector<int> drain;
  auto note = [&](const char* what) {
    order.push_back(what);
    drain.push_back(g_messages);
  };
  dispatcher->post([&] { note("a"); });
  dispatcher->post([&] {
    note("b");
    dispatcher->post([&] { note("d"); });
  });
  dispatcher->post([&] { note("c"); });
  pump();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(drain, (std::vector<int>{1, 1, 1, 1}));  // all in the first message's drain
  EXPECT_EQ(g_messages, 4);                          // the later ones found nothing
}

TEST_F(WindowTest, AfterDestroyWindowPostAndInvokeFail) {
  ASSERT_TRUE(DestroyWindow(hwnd));
  hwnd = nullptr;
  bool ran = false;
  try {
    dispatcher->post([&] { ran = true; });
    ADD_FAILURE() << "post did not throw";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Failed to post dispatcher message")) << e.what();
    EXPECT_NE(e.code().value(), 0);
  }
  dispatcher->execute(0);  // the queue was left empty
  EXPECT_FALSE(ran);
  auto r = std::async(std::launch::async, [&]() -> std::pair<std::string, int> {
    try {
      dispatcher->invoke([&] { ran = true; });
    } catch (const std::system_error& e) {
      return {e.what(), e.code().value()};
    }
    return {"nothing thrown", 0};
  });
  const auto [what, code] = r.get();
  EXPECT_TRUE(what.starts_with("Failed to invoke dispatcher callback")) << what;
  EXPECT_TRUE(code == ERROR_INVALID_WINDOW_HANDLE || code == ERROR_GEN_FAILURE) << code;
  std::printf("note: invoke after DestroyWindow reported system error %d\n", code);
  EXPECT_FALSE(ran);
}

// A main window whose creation fails: a worker's invoke waits while the GUI thread does not pump (it
// is still making the window), the window is destroyed, and the GUI thread pumps later (as the fatal
// error's box does). The worker learns that the window is gone, which is no crash of its job; so do
// later invokes and posts.
TEST_F(WindowTest, AnInvokeWaitingWhileTheWindowIsDestroyedReportsTheWindowGone) {
  std::atomic<bool> ran{false};
  std::promise<void> sending;
  auto r = std::async(std::launch::async, [&]() -> std::string {
    sending.set_value();
    try {
      dispatcher->invoke([&] { ran = true; });
    } catch (const DispatcherGone& e) {
      return std::string("gone: ") + e.what();
    } catch (const std::system_error& e) {
      return std::string("other: ") + e.what();
    }
    return "nothing thrown";
  });
  // The send is made, or about to be, while this thread serves none: queued before the window goes
  // or made after, it meets a destroyed window.
  sending.get_future().wait();
  ASSERT_TRUE(DestroyWindow(hwnd));
  hwnd = nullptr;
  const std::string what = pump_until(r);
  EXPECT_TRUE(what.starts_with("gone: Failed to invoke dispatcher callback")) << what;
  EXPECT_FALSE(ran);
  EXPECT_THROW(dispatcher->post([&] { ran = true; }), DispatcherGone);
  auto later = std::async(std::launch::async, [&] { dispatcher->invoke([&] { ran = true; }); });
  EXPECT_THROW(later.get(), DispatcherGone);
  EXPECT_FALSE(ran);
}

TEST(DispatcherWindow, AWindowWithoutAThreadIsRefused) {
  try {
    Dispatcher d(reinterpret_cast<HWND>(static_cast<intptr_t>(0x7fff1234)));
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Failed to get dispatcher window thread")) << e.what();
  }
}

#else

TEST(DispatcherWindow, WindowsOnly) {
  GTEST_SKIP() << "the window transport exists on Windows only";
}

#endif
