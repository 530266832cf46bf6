#pragma once
// Finding and reading the windows a test's other thread shows (Windows tests).
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace shell_test {

// A visible top-level window of this process titled `title`, waiting up to `timeout`; null if none.
inline HWND wait_for_window(const std::wstring& title,
                            std::chrono::milliseconds timeout = std::chrono::seconds(240)) {
  struct Search {
    const std::wstring* title;
    HWND found;
  };
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    Search s{&title, nullptr};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          auto* s = reinterpret_cast<Search*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid != GetCurrentProcessId() || !IsWindowVisible(h)) return TRUE;
          wchar_t text[256] = {};
          GetWindowTextW(h, text, 256);
          if (*s->title != text) return TRUE;
          s->found = h;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&s));
    if (s.found) return s.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

// The texts of every descendant window.
inline std::vector<std::wstring> child_texts(HWND parent) {
  std::vector<std::wstring> out;
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM lp) -> BOOL {
        wchar_t text[512] = {};
        GetWindowTextW(h, text, 512);
        reinterpret_cast<std::vector<std::wstring>*>(lp)->push_back(text);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

inline bool has_text(const std::vector<std::wstring>& texts, const std::wstring& t) {
  for (const auto& x : texts)
    if (x == t) return true;
  return false;
}

}  // namespace shell_test
