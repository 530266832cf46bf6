/*
 * Turns clicks, chords and text into INPUT arrays, each handed to SendInput in one call so that
 * other input does not come between its events. The searches walk the system's window lists with a
 * callback that stops at the first match, and give null when nothing matches. Input goes to
 * whatever is in front at that moment, so a caller finds its window first and uses wait_until for
 * the answer.
 */
#include "tests/e2e/support/real_input.h"

#include <thread>
#include <vector>

namespace e2e {

void click_at(POINT screen) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  INPUT in[3] = {};
  for (INPUT& i : in) {
    i.type = INPUT_MOUSE;
    // The system maps dx to the pixel dx * width / 65536 (rounded down): the smallest dx of that pixel.
    i.mi.dx = static_cast<LONG>((static_cast<int64_t>(screen.x) * 65536 + w - 1) / w);
    // On a screen 1080 high, y = 100 gives 6069, which maps back to 100; plain truncation would
    // give 6068 and land on 99.
    i.mi.dy = static_cast<LONG>((static_cast<int64_t>(screen.y) * 65536 + h - 1) / h);
    i.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  }
  // Added to the move flags, so the press and the release carry the target position too.
  in[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
  SendInput(3, in, sizeof(INPUT));
}

void click_window(HWND window, double fraction) {
  RECT r{};
  GetWindowRect(window, &r);
  // From left 100 to right 300, a fraction of 0.25 clicks at x = 150; 1.0 would be the first pixel
  // past the window.
  click_at(POINT{r.left + static_cast<LONG>((r.right - r.left) * fraction), (r.top + r.bottom) / 2});
}

void press_chord(std::initializer_list<WORD> keys) {
  std::vector<INPUT> in;
  for (WORD k : keys) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    in.push_back(i);
  }
  // Walks back from the end, so Ctrl+N sends Ctrl down, N down, N up, Ctrl up, and no key stays
  // held.
  for (auto it = keys.end(); it != keys.begin();) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = *--it;
    i.ki.dwFlags = KEYEVENTF_KEYUP;
    in.push_back(i);
  }
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

void type_text(const std::wstring& text) {
  std::vector<INPUT> in;
  for (wchar_t ch : text) {
    // Each UTF-16 unit goes down and up with wVk left 0, as Unicode input requires; a surrogate
    // pair goes as two units.
    for (DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT i{};
      i.type = INPUT_KEYBOARD;
      i.ki.wScan = ch;
      i.ki.dwFlags = KEYEVENTF_UNICODE | up;
      in.push_back(i);
    }
  }
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (true) {
    // Tested before the clock, so the condition is tried at least once even with a zero limit.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

struct TopSearch {
  DWORD pid;
  std::function<bool(HWND)> match;
  HWND found = nullptr;
};

HWND find_top(DWORD pid, std::function<bool(HWND)> match) {
  TopSearch s{pid, std::move(match)};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<TopSearch*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        // The owner and visibility tests come first because match may send the window a message
        // and wait for its reply.
        if (owner != s->pid || !IsWindowVisible(h) || !s->match(h)) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

}  // namespace

std::wstring text_of(HWND window) {
  // GetWindowText does not ask a control of another process for its text: WM_GETTEXT does.
  wchar_t buf[1024] = {};
  DWORD_PTR copied = 0;
  // A hung window costs at most about 2 seconds and leaves the zeroed buffer, so its text reads as
  // empty; longer text is cut at 1023 characters.
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000,
                      &copied);
  return buf;
}

HWND find_titled_window(DWORD pid, const std::wstring& title) {
  return find_top(pid, [&](HWND h) { return text_of(h) == title; });
}

HWND find_owned_dialog(DWORD pid, HWND owner) {
  return find_top(pid, [&](HWND h) {
    char cls[64] = {};
    GetClassNameA(h, cls, sizeof cls);
    // A null owner matches a dialog that has none.
    return std::string(cls) == "#32770" && GetWindow(h, GW_OWNER) == owner;
  });
}

HWND find_control(HWND parent, int id) {
  struct Search {
    int id;
    HWND found;
  } s{id, nullptr};
  EnumChildWindows(
      parent,
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        // TRUE goes on to the next descendant; with duplicate ids the first one enumerated wins.
        if (GetDlgCtrlID(h) != s->id) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

}  // namespace e2e
