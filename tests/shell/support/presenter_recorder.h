/*
 * Constructing a recorder installs three callbacks as the FrontendService presenter, and its
 * destructor puts the previous presenter back. The callbacks copy what they are given into lists
 * under one mutex, and a test reads the lists back as snapshots. A separate function turns a
 * fatal-error box into an exception.
 */
#pragma once
// Stands in for the windows of FrontendService during a test: records every question, message box and
// status-bar text, and answers questions from a script. Thread-safe.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frontend/frontend_service.h"

namespace shell_test {

// Holds its own copies of the strings and choices, so a record stays readable after the call that
// asked has returned.
struct AskedQuestion {
  std::string id;
  std::vector<std::string> choices;
  std::string text;
  std::optional<std::string> title;
  CoreMessageTone tone;
  HWND__* owner;
  std::optional<std::string> details;
  bool offer_dont_show_again;
};

struct ShownBox {
  std::string text;
  std::optional<std::string> title;
  CoreMessageTone tone;
  HWND__* owner;
};

// The callbacks capture this, so the recorder has to outlive their use. Nested recorders must end
// in reverse order, or an outer one's callbacks would be reinstalled after its death.
class PresenterRecorder {
 public:
  PresenterRecorder() {
    FrontendService::Presenter p;
    p.ask = [this](const FrontendService::Question& q) {
      std::function<FrontendService::Answer(const AskedQuestion&)> script;
      AskedQuestion a{std::string(q.id), *q.choices, std::string(q.text),    {}, q.tone,
                      q.owner,           {},         q.offer_dont_show_again};
      if (q.title) a.title = std::string(*q.title);
      if (q.details) a.details = std::string(*q.details);
      {
        // The script is copied here and run after the lock is released: the mutex is not
        // recursive, so a script that calls questions() or script() would otherwise deadlock. The
        // question is already recorded when its script runs.
        std::lock_guard lock(mutex_);
        questions_.push_back(a);
        script = script_;
      }
      // Without a script the asker gets a value-initialised Answer.
      return script ? script(a) : FrontendService::Answer{};
    };
    p.message_box = [this](std::string_view text, std::optional<std::string_view> title, CoreMessageTone tone,
                           HWND__* owner) {
      std::lock_guard lock(mutex_);
      ShownBox b{std::string(text), {}, tone, owner};
      if (title) b.title = std::string(*title);
      boxes_.push_back(b);
    };
    p.statusbar = [this](const std::string& text) {
      std::lock_guard lock(mutex_);
      statusbar_.push_back(text);
    };
    previous_ = FrontendService::set_presenter(std::move(p));
  }
  ~PresenterRecorder() { FrontendService::set_presenter(std::move(previous_)); }

  // Answers every question with `answer`.
  void answer(int64_t index, bool dont_show_again = false) {
    script([=](const AskedQuestion&) { return FrontendService::Answer{index, dont_show_again}; });
  }
  void script(std::function<FrontendService::Answer(const AskedQuestion&)> s) {
    std::lock_guard lock(mutex_);
    script_ = std::move(s);
  }
  std::vector<AskedQuestion> questions() {
    std::lock_guard lock(mutex_);
    return questions_;
  }
  std::vector<ShownBox> boxes() {
    std::lock_guard lock(mutex_);
    return boxes_;
  }
  std::vector<std::string> statusbar() {
    std::lock_guard lock(mutex_);
    return statusbar_;
  }
  // Empties the records only; the script stays in force.
  void clear() {
    std::lock_guard lock(mutex_);
    questions_.clear(), boxes_.clear(), statusbar_.clear();
  }

 private:
  std::mutex mutex_;
  std::function<FrontendService::Answer(const AskedQuestion&)> script_;
  std::vector<AskedQuestion> questions_;
  std::vector<ShownBox> boxes_;
  std::vector<std::string> statusbar_;
  FrontendService::Presenter previous_;
};

// A fatal-error box that throws, so a test sees the message instead of the process aborting.
struct FatalThrown {
  std::string text;
};
inline void throwing_fatal_box(const char*, const char* text) {
  throw FatalThrown{text};
}

}  // namespace shell_test
