#include "frontend/frontend_service.h"
#include "frontend/views/statusbar.h"

namespace FrontendService {

// No windows here: a question stays unanswered and a message box is only the log line.
Presenter default_presenter() {
  Presenter p;
  p.ask = [](const Question&) { return Answer{}; };
  p.message_box = [](std::string_view, std::optional<std::string_view>, CoreMessageTone, HWND__*) {};
  p.statusbar = [](const std::string& text) { Statusbar::post(text, StatusbarSection::Notification); };
  return p;
}

}  // namespace FrontendService
