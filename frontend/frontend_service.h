#pragma once
// How the program asks and tells the user: questions with several answers, yes/no questions, message
// boxes, status-bar texts and notifications. Every question carries a dialog identifier
// ("CORE_DLG_..." from the core, "VIEW_DLG_..." from the front end): in silent mode it is answered
// from the configuration's `silent_mode_dialog_choices` without a window, and an answer given with
// "Don't show again" is given again for the rest of the run. Message boxes are only logged in silent
// mode.
//
// Threads: any thread may call these. The windows are modal and run on the calling thread (owned by
// the main window unless an owner is given); the caller waits for the answer. The remembered answers
// are shared by all threads under one mutex.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/core_types.h"

struct HWND__;

namespace FrontendService {

// The 0-based index of the chosen choice; -1 when the dialog could not be shown. `by_user`, when
// given, tells whether the user chose it in the window (false for a silent-mode or remembered answer).
int64_t show_multiple_choice_dialog(std::string_view id, const std::vector<std::string>& choices,
                                    std::string_view text, std::optional<std::string_view> title = {},
                                    CoreMessageTone tone = CoreMessageTone::Warning, HWND__* owner = nullptr,
                                    std::optional<std::string_view> details = {}, bool* by_user = nullptr);

// "Yes" and "No"; true for "Yes". A warning tone when `warning`, else info.
bool show_ask_dialog(std::string_view id, std::string_view text, std::optional<std::string_view> title = {},
                     bool warning = false, HWND__* owner = nullptr);

// A message box with one OK button; logged at the tone's level, not shown in silent mode.
void show_dialog(std::string_view text, std::optional<std::string_view> title = {},
                 CoreMessageTone tone = CoreMessageTone::Info, HWND__* owner = nullptr);

// The status bar's notification section.
void show_statusbar(const std::string& text);

// A notification with a time to live of 5000 ms, presented as the configured toast mode says.
void show_notification(std::string_view text, std::optional<std::string_view> title = {},
                       CoreMessageTone tone = CoreMessageTone::Info,
                       std::optional<std::string_view> subtitle = {});

// Whether a question is shown also in silent mode, and whether it offers "Don't show again".
bool is_silent_mode_exempt(std::string_view id);
bool offers_dont_show_again(std::string_view id);
// Whether Escape and the close box close the question's window, answering its last choice.
bool closes_with_last_choice(std::string_view id);

// --- The presentation seam: the windows on Windows, a recorder in tests ---

struct Question {
  std::string_view id;
  const std::vector<std::string>* choices;
  std::string_view text;
  std::optional<std::string_view> title;
  CoreMessageTone tone;
  HWND__* owner;  // null: the main window
  std::optional<std::string_view> details;
  bool offer_dont_show_again;
  bool cancel_gives_last = false;  // Escape and the close box answer the last choice
};

struct Answer {
  int64_t index = -1;  // -1: no choice was made
  bool dont_show_again = false;
};

struct Presenter {
  std::function<Answer(const Question&)> ask;
  std::function<void(std::string_view text, std::optional<std::string_view> title, CoreMessageTone tone,
                     HWND__* owner)>
      message_box;
  std::function<void(const std::string& text)> statusbar;
};

// The presenter of this target: the task dialog, MessageBoxA and the status bar on Windows; natively
// questions go unanswered (-1) and message boxes are only logged.
Presenter default_presenter();
// Replaces the presenter (empty members fall back to the default's); returns the previous one. Not
// while a question is being asked.
Presenter set_presenter(Presenter presenter);

}  // namespace FrontendService
