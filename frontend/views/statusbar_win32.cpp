// The status bar control: creation, posting, part edges and the reactions to the messages it follows.
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <map>
#include <vector>

#include "config/config.h"
#include "core/core_types.h"
#include "frontend/messenger.h"
#include "frontend/views/statusbar.h"
#include "frontend/views/view_services.h"

namespace Statusbar {

namespace {

constexpr int k_control_id = 10043;
// Every part index a layout could ever use, and then some: a launch or a layout change clears them all.
constexpr int k_cleared_parts = 255;

// Replaced on the GUI thread (message 6); read by posts from any thread.
std::atomic<HWND> g_hwnd{nullptr};
// The layout value and launched state the control's parts were last laid out for (update_parts runs
// on the GUI thread and, for a launch change, on the thread that broadcast it).
std::atomic<int32_t> g_shown_layout{static_cast<int32_t>(StatusbarLayout::Modern)};
std::atomic<bool> g_shown_launched{false};

// The parts the control shows now, whatever the configuration says meanwhile.
const std::vector<StatusbarPart>& shown_parts() {
  const StatusbarPreset& preset = preset_for(g_shown_layout.load());
  return g_shown_launched.load() ? preset.emu_parts : preset.idle_parts;
}

HWND main_window() {
  return reinterpret_cast<HWND>(ViewServices::get().main_window);
}

HWND create_control() {
  return CreateWindowExA(0, STATUSCLASSNAMEA, nullptr, WS_CHILD | WS_VISIBLE | CCS_BOTTOM, 0, 0, 0, 0,
                         main_window(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(k_control_id)),
                         reinterpret_cast<HINSTANCE>(ViewServices::get().instance), nullptr);
}

void clear_all_parts() {
  const HWND hwnd = g_hwnd.load();
  for (int i = 0; i < k_cleared_parts; ++i) SendMessageA(hwnd, SB_SETTEXTA, i, reinterpret_cast<LPARAM>(""));
}

void post_section(StatusbarSection section, const std::string& text) {
  post(text, section);
}

void on_emu_launched_changed(bool launched) {
  if (g_hwnd.load() == nullptr) return;
  // The parts first: coming from idle the control has a single part, and it ignores texts for parts it
  // does not have, so restoring before this would lose the slot and multi-frame-advance texts. The
  // clearing then reaches every part the new layout shows.
  update_parts();
  clear_all_parts();
  if (launched) {
    // The bar's own handlers of these two messages write the slot and multi-frame-advance sections.
    Messenger::broadcast(Messenger::Message::slot_changed,
                         static_cast<uint64_t>(static_cast<int64_t>(g_config.st_slot)));
    Messenger::broadcast(Messenger::Message::multi_frame_advance_count_changed);
  }
}

void on_visibility_changed(bool shown) {
  if (const HWND old = g_hwnd.exchange(nullptr)) DestroyWindow(old);
  // A new control has its single default part until the next update_parts.
  g_shown_launched.store(false);
  if (shown) g_hwnd.store(create_control());
}

void on_config_changed() {
  const HWND hwnd = g_hwnd.load();
  // Each section's text is read from the part that shows it now, before the new layout moves it:
  // reading by the new layout's indices would hand a section the text of whatever section sat there.
  const std::vector<StatusbarPart>& shown = shown_parts();
  std::map<StatusbarSection, std::string> texts;
  for (int32_t s = 0; s <= static_cast<int32_t>(StatusbarSection::MultiFrameAdvance); ++s) {
    const auto section = static_cast<StatusbarSection>(s);
    const int64_t part = part_of(shown, section);
    if (part == -1) continue;
    const auto length = LOWORD(SendMessageA(hwnd, SB_GETTEXTLENGTHA, static_cast<WPARAM>(part), 0));
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(hwnd, SB_GETTEXTA, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(buffer.data()));
    texts[section] = buffer.data();
  }
  update_parts();
  clear_all_parts();
  for (const auto& [section, text] : texts) post(text, section);
}

}  // namespace

void create() {
  ViewServices::assert_gui_thread("Statusbar::create");
  using Messenger::Message;
  g_hwnd.store(create_control());
  Messenger::subscribe(Message::emu_launched_changed,
                       [](bool launched) { on_emu_launched_changed(launched); });
  Messenger::subscribe(Message::statusbar_visibility_changed,
                       [](bool shown) { on_visibility_changed(shown); });
  Messenger::subscribe(Message::readonly_changed, [](bool readonly) {
    post_section(StatusbarSection::Readonly, readonly_text(readonly));
  });
  Messenger::subscribe(Message::task_changed, [](CoreVCRTask task) {
    if (task == CoreVCRTask::task_idle) post_section(StatusbarSection::Rerecords, "");
  });
  Messenger::subscribe(Message::rerecords_changed, [](uint64_t count) {
    post_section(StatusbarSection::Rerecords, rerecords_text(count));
  });
  Messenger::subscribe(Message::slot_changed,
                       [](uint64_t slot) { post_section(StatusbarSection::Slot, slot_text(slot)); });
  Messenger::subscribe(Message::multi_frame_advance_count_changed, [] {
    post_section(StatusbarSection::MultiFrameAdvance, mfa_text(g_config.multi_frame_advance_count));
  });
  Messenger::subscribe(Message::size_changed, [](std::pair<int, int>) { update_parts(); });
  Messenger::subscribe(Message::config_changed, [] { on_config_changed(); });
}

HWND__* get_hwnd() {
  return g_hwnd.load();
}

void post(const std::string& text, StatusbarSection section) {
  const int64_t part = part_of(section);
  if (part == -1) return;
  SendMessageA(g_hwnd.load(), SB_SETTEXTA, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.c_str()));
}

void update_parts() {
  const int32_t layout = g_config.statusbar_layout;
  const bool launched = ViewServices::launched();
  const StatusbarPreset& preset = preset_for(layout);
  g_shown_layout.store(layout);
  g_shown_launched.store(launched);
  RECT client{};
  GetClientRect(main_window(), &client);
  const std::vector<int32_t> edges =
      part_edges(launched ? preset.emu_parts : preset.idle_parts, client.right - client.left,
                 g_config.statusbar_scale_down != 0, g_config.statusbar_scale_up != 0);
  std::vector<int> right(edges.begin(), edges.end());
  SendMessageA(g_hwnd.load(), SB_SETPARTS, right.size(), reinterpret_cast<LPARAM>(right.data()));
}

}  // namespace Statusbar
