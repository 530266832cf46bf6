#include "frontend/frontend_service.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/fatal_error.h"
#include "frontend/loggers.h"
#include "frontend/toasts.h"

namespace FrontendService {

namespace {

// Shown in silent mode too: they inform the user or protect unsaved work, and an unattended run never
// raises them.
constexpr std::array<std::string_view, 3> k_silent_exempt = {
    "VIEW_DLG_RAMSTART", "VIEW_DLG_CONFIRM_SETTINGS_DISCARD", "VIEW_DLG_ABOUT"};
// Pure information: there is nothing to remember.
constexpr std::array<std::string_view, 2> k_no_checkbox = {"VIEW_DLG_RAMSTART", "VIEW_DLG_ABOUT"};
// Their last choice only closes the window ("OK", "Close"), so Escape and the close box give it, as
// they would in any other window of that kind. Every other question waits for a choice.
constexpr std::array<std::string_view, 2> k_dismissible = {"VIEW_DLG_RAMSTART", "VIEW_DLG_ABOUT"};

// "Don't show again" answers of this run. Questions come from the GUI, emulation and worker threads.
std::mutex g_remembered_mutex;
std::unordered_map<std::string, int64_t> g_remembered;

std::mutex g_presenter_mutex;
Presenter g_presenter;  // empty members: the default presenter's

bool contains(const auto& list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

Presenter current_presenter() {
  Presenter p;
  {
    std::lock_guard lock(g_presenter_mutex);
    p = g_presenter;
  }
  if (!p.ask || !p.message_box || !p.statusbar) {
    Presenter d = default_presenter();
    if (!p.ask) p.ask = std::move(d.ask);
    if (!p.message_box) p.message_box = std::move(d.message_box);
    if (!p.statusbar) p.statusbar = std::move(d.statusbar);
  }
  return p;
}

std::optional<int64_t> parse_decimal(std::string_view s) {
  int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The stored answer of a silent-mode question. A missing answer is fatal: an unattended run must never
// wait on a window. A stored answer that is not a number falls back to the default one.
int64_t silent_answer(std::string_view id, std::string_view text) {
  const auto& choices = g_config.silent_mode_dialog_choices;
  const auto it = choices.find(std::string(id));
  runtime_assert(it != choices.end(), fmt::format("Expected silent mode dialog choice for '{}'", id));
  const std::string& stored = it->second;
  auto log = Loggers::view_or_default();
  log->trace("[FrontendService] show_multiple_choice_dialog: '{}', silent mode answer: {}", text, stored);
  if (const auto v = parse_decimal(stored)) return *v;
  const auto defaults = ConfigStore::get_default_dialog_choices();
  const auto d = defaults.find(std::string(id));
  runtime_assert(d != defaults.end(), fmt::format("Expected silent mode dialog choice for '{}'", id));
  log->warn("[FrontendService] Silent mode answer '{}' for '{}' is not a number; using the default answer {}",
            stored, id, d->second);
  return static_cast<int64_t>(d->second);
}

}  // namespace

bool is_silent_mode_exempt(std::string_view id) {
  return contains(k_silent_exempt, id);
}
bool offers_dont_show_again(std::string_view id) {
  return !contains(k_no_checkbox, id);
}
bool closes_with_last_choice(std::string_view id) {
  return contains(k_dismissible, id);
}

Presenter set_presenter(Presenter presenter) {
  std::lock_guard lock(g_presenter_mutex);
  std::swap(g_presenter, presenter);
  return presenter;
}

int64_t show_multiple_choice_dialog(std::string_view id, const std::vector<std::string>& choices,
                                    std::string_view text, std::optional<std::string_view> title,
                                    CoreMessageTone tone, HWND__* owner,
                                    std::optional<std::string_view> details, bool* by_user) {
  if (by_user) *by_user = false;
  if (!is_silent_mode_exempt(id) && g_config.silent_mode) return silent_answer(id, text);

  {
    std::lock_guard lock(g_remembered_mutex);
    if (const auto it = g_remembered.find(std::string(id)); it != g_remembered.end()) {
      Loggers::view_or_default()->trace(
          "[FrontendService] show_multiple_choice_dialog: '{}', dont show again answer: {}", text,
          it->second);
      return it->second;
    }
  }

  const bool checkbox = offers_dont_show_again(id);
  const Question q{id, &choices, text, title, tone, owner, details, checkbox, closes_with_last_choice(id)};
  const Answer a = current_presenter().ask(q);
  // Two threads may have asked the same question at once; the later answer wins, as a second click
  // would.
  if (a.dont_show_again && checkbox && a.index >= 0) {
    std::lock_guard lock(g_remembered_mutex);
    g_remembered[std::string(id)] = a.index;
  }
  const bool valid = a.index >= 0 && static_cast<uint64_t>(a.index) < choices.size();
  if (by_user) *by_user = valid;
  Loggers::view_or_default()->trace(
      "[FrontendService] show_multiple_choice_dialog: '{}', manual answer: {}, dont show again: {}", text,
      valid ? std::string_view(choices[static_cast<size_t>(a.index)]) : std::string_view("?"),
      a.dont_show_again);
  return a.index;
}

bool show_ask_dialog(std::string_view id, std::string_view text, std::optional<std::string_view> title,
                     bool warning, HWND__* owner) {
  static const std::vector<std::string> k_yes_no = {"Yes", "No"};
  return show_multiple_choice_dialog(id, k_yes_no, text, title,
                                     warning ? CoreMessageTone::Warning : CoreMessageTone::Info, owner) == 0;
}

void show_dialog(std::string_view text, std::optional<std::string_view> title, CoreMessageTone tone,
                 HWND__* owner) {
  auto log = Loggers::view_or_default();
  switch (tone) {
    case CoreMessageTone::Info:
      log->info("[FrontendService] {}", text);
      break;
    case CoreMessageTone::Warning:
      log->warn("[FrontendService] {}", text);
      break;
    case CoreMessageTone::Error:
      log->error("[FrontendService] {}", text);
      break;
    default:
      break;
  }
  if (g_config.silent_mode) return;
  current_presenter().message_box(text, title, tone, owner);
}

void show_statusbar(const std::string& text) {
  current_presenter().statusbar(text);
}

void show_notification(std::string_view text, std::optional<std::string_view> title, CoreMessageTone tone,
                       std::optional<std::string_view> subtitle) {
  Toasts::ToastData t;
  t.content = std::string(text);
  if (title) t.title = std::string(*title);
  t.tone = tone;
  t.ttl = 5000;
  if (subtitle) t.subtitle = std::string(*subtitle);
  Toasts::show(t);
}

}  // namespace FrontendService
