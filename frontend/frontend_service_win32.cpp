#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "frontend/frontend_service.h"
#include "frontend/main_context.h"
#include "frontend/string_conv.h"
#include "frontend/views/statusbar.h"

namespace FrontendService {

namespace {

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Looked up at run time: only version 6 of the common controls has it, and without the program's
// manifest the question fails (-1) instead of the program failing to start.
TaskDialogIndirectFn task_dialog_indirect() {
  static const TaskDialogIndirectFn fn = [] {
    HMODULE m = LoadLibraryW(L"comctl32.dll");
    return m ? reinterpret_cast<TaskDialogIndirectFn>(
                   reinterpret_cast<void*>(GetProcAddress(m, "TaskDialogIndirect")))
             : nullptr;
  }();
  return fn;
}

HWND owner_or_main(HWND__* owner) {
  return owner ? owner : g_main_ctx.hwnd;
}

Answer ask_with_task_dialog(const Question& q) {
  const TaskDialogIndirectFn fn = task_dialog_indirect();
  if (!fn) return {};
  const std::wstring text = string_to_wstring(q.text);
  const std::wstring title = q.title ? string_to_wstring(*q.title) : L"Information";
  const std::wstring details = q.details ? string_to_wstring(*q.details) : L"";
  std::vector<std::wstring> labels;
  for (const auto& c : *q.choices) labels.push_back(string_to_wstring(c));
  // A choice's button id is its index. The last choice of a window that closes with Escape is the
  // window's Cancel button (id IDCANCEL): Escape clicks it, and the close box is allowed to give it;
  // that needs every other choice's index below IDCANCEL.
  const bool cancellable = q.cancel_gives_last && !labels.empty() && labels.size() <= IDCANCEL + 1;
  std::vector<TASKDIALOG_BUTTON> buttons;
  for (size_t i = 0; i < labels.size(); ++i) {
    const bool cancel = cancellable && i + 1 == labels.size();
    buttons.push_back({cancel ? IDCANCEL : static_cast<int>(i), labels[i].c_str()});
  }

  TASKDIALOGCONFIG cfg{};
  cfg.cbSize = sizeof cfg;
  cfg.hwndParent = owner_or_main(q.owner);
  cfg.pszWindowTitle = title.c_str();
  switch (q.tone) {
    case CoreMessageTone::Warning:
      cfg.pszMainIcon = TD_WARNING_ICON;
      break;
    case CoreMessageTone::Info:
      cfg.pszMainIcon = TD_INFORMATION_ICON;
      break;
    default:
      cfg.pszMainIcon = TD_ERROR_ICON;
      break;
  }
  cfg.pszContent = text.c_str();
  cfg.pButtons = buttons.empty() ? nullptr : buttons.data();
  cfg.cButtons = static_cast<UINT>(buttons.size());
  cfg.nDefaultButton = 0;
  if (q.offer_dont_show_again) cfg.pszVerificationText = L"Don't show again";
  if (q.details) {
    cfg.dwFlags |= TDF_EXPAND_FOOTER_AREA;
    cfg.pszExpandedInformation = details.c_str();
    cfg.pszCollapsedControlText = L"Show details";
    cfg.pszExpandedControlText = L"Hide details";
  }
  if (cancellable) cfg.dwFlags |= TDF_ALLOW_DIALOG_CANCELLATION;
  // Wine measures a task dialog's push button narrower than it draws its text, and a long label lost
  // its last letters ("Copy STROOP config lin"): there a question with such a label shows its choices
  // as command links, one a line across the dialog.
  constexpr size_t long_label = 16;
  if (g_main_ctx.is_wine &&
      std::any_of(labels.begin(), labels.end(), [](const std::wstring& l) { return l.size() > long_label; }))
    cfg.dwFlags |= TDF_USE_COMMAND_LINKS;
  int button = -1;
  BOOL checked = FALSE;
  if (FAILED(fn(&cfg, &button, nullptr, &checked))) return {};
  if (cancellable && button == IDCANCEL) return {static_cast<int64_t>(buttons.size() - 1), checked != FALSE};
  if (button < 0 || static_cast<size_t>(button) >= buttons.size()) return {-1, checked != FALSE};
  return {button, checked != FALSE};
}

void message_box(std::string_view text, std::optional<std::string_view> title, CoreMessageTone tone,
                 HWND__* owner) {
  // UTF-8 is the process's ANSI code page: the narrow box shows the text as it is.
  const std::string t(text);
  const std::string caption = title ? std::string(*title) : std::string();
  UINT icon = 0;
  switch (tone) {
    case CoreMessageTone::Info:
      icon = MB_ICONINFORMATION;
      break;
    case CoreMessageTone::Warning:
      icon = MB_ICONWARNING;
      break;
    case CoreMessageTone::Error:
      icon = MB_ICONERROR;
      break;
    default:
      break;
  }
  MessageBoxA(owner_or_main(owner), t.c_str(), title ? caption.c_str() : nullptr, MB_OK | icon);
}

}  // namespace

Presenter default_presenter() {
  Presenter p;
  p.ask = &ask_with_task_dialog;
  p.message_box = &message_box;
  p.statusbar = [](const std::string& text) { Statusbar::post(text, StatusbarSection::Notification); };
  return p;
}

}  // namespace FrontendService
