// The release request over WinHTTP, and "Update Now" and the changelog with the shell and the
// program's text dialog.
#include <windows.h>

#include <shellapi.h>
#include <winhttp.h>

#include "frontend/dispatcher.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"
#include "frontend/string_conv.h"
#include "frontend/update_checker.h"
#include "frontend/update_checker_internal.h"
#include "frontend/views/edit_text_dialog.h"

namespace UpdateChecker {

namespace {

constexpr const wchar_t* k_user_agent = L"Win32 Quillon GitHub API Client/1.0";
constexpr const wchar_t* k_api_host = L"api.github.com";
constexpr const wchar_t* k_release_path = L"/repos/quillon/quillondesk/releases/latest";
constexpr const char* k_project_page = "https://github.com/quillon/quillondesk/releases/latest";

// Closes a WinHTTP handle when the request ends, on every path.
struct Handle {
  HINTERNET h = nullptr;
  explicit Handle(HINTERNET handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
  explicit operator bool() const { return h != nullptr; }
};

void log_failure(const char* what) {
  Loggers::view_or_default()->error("[UpdateChecker] {}", what);
}

// The errors of a request that found no way to the service: an offline machine is not a fault of the
// program, and says so at every start.
bool is_no_connection(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_TIMEOUT:
      return true;
    default:
      return false;
  }
}

}  // namespace

Reply fetch_latest_release() {
  const Handle session(WinHttpOpen(k_user_agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    log_failure("WinHttpOpen failed");
    return {};
  }
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  if (!WinHttpSetOption(session.h, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    log_failure("Failed to set TLS 1.2 protocol");
    return {};
  }
  const Handle connection(WinHttpConnect(session.h, k_api_host, INTERNET_DEFAULT_HTTPS_PORT, 0));
  if (!connection) {
    log_failure("WinHttpConnect failed");
    return {};
  }
  const Handle request(WinHttpOpenRequest(connection.h, L"GET", k_release_path, nullptr, WINHTTP_NO_REFERER,
                                          WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) {
    log_failure("WinHttpOpenRequest failed");
    return {};
  }
  if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.h, nullptr)) {
    const DWORD error = GetLastError();
    if (is_no_connection(error)) {
      Loggers::view_or_default()->info("[UpdateChecker] No connection to {} (error {}); no update check",
                                       wstring_to_string(k_api_host), error);
      Reply none;
      none.no_connection = true;
      return none;
    }
    Loggers::view_or_default()->error("[UpdateChecker] WinHttpSendRequest failed (error {})", error);
    return {};
  }
  // The status code is not looked at: an error reply has no tag and fails in the check.
  return read_body(
      [&](uint32_t* available) {
        DWORD n = 0;
        const bool ok = WinHttpQueryDataAvailable(request.h, &n);
        *available = n;
        return ok;
      },
      [&](char* into, uint32_t size, uint32_t* got) {
        DWORD n = 0;
        const bool ok = WinHttpReadData(request.h, into, size, &n);
        *got = n;
        return ok;
      });
}

namespace platform {

void open_web_page() {
  ShellExecuteA(nullptr, "open", k_project_page, nullptr, nullptr, SW_SHOWNORMAL);
}

void close_program() {
  if (g_main_ctx.hwnd) PostMessageA(g_main_ctx.hwnd, WM_CLOSE, 0, 0);
}

void show_changelog(const std::string& notes) {
  // The text dialog belongs to the GUI thread; the check waits for it to be closed.
  const auto show = [&] { EditTextDialog::show({g_main_ctx.hwnd, notes, "Changelog", true}); };
  if (g_main_ctx.dispatcher) {
    g_main_ctx.dispatcher->invoke(show);
  } else {
    show();
  }
}

}  // namespace platform

}  // namespace UpdateChecker
