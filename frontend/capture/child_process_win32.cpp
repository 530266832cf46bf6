#include <windows.h>

#include <vector>

#include "frontend/capture/child_process.h"
#include "frontend/string_conv.h"

namespace ChildProcess {

struct Child {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  bool ended = false;
};

void Closer::operator()(Child* child) const {
  if (!child) return;
  if (!wait(*child, 0)) terminate(*child);
  CloseHandle(child->thread);
  CloseHandle(child->process);
  delete child;
}

Handle spawn(const std::string& program, const std::string& command_line, uint32_t& error) {
  const std::wstring wprogram = string_to_wstring(program);
  std::wstring wline = string_to_wstring(command_line);
  if (wprogram.empty() || wline.empty()) {
    error = ERROR_INVALID_NAME;
    return {};
  }
  std::vector<wchar_t> line(wline.begin(), wline.end());
  line.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // ffmpeg is a console program: started from the GUI program it would open a console window over
  // the game for the whole capture. Its output goes to the pipe and the file, never to a console.
  if (!CreateProcessW(wprogram.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &si, &pi)) {
    error = GetLastError();
    return {};
  }
  Handle child(new Child);
  child->process = pi.hProcess;
  child->thread = pi.hThread;
  return child;
}

bool wait(Child& child, uint32_t timeout_ms) {
  if (child.ended) return true;
  child.ended = WaitForSingleObject(child.process, timeout_ms) == WAIT_OBJECT_0;
  return child.ended;
}

void terminate(Child& child) {
  if (wait(child, 0)) return;
  TerminateProcess(child.process, 1);
  wait(child, INFINITE);
}

std::optional<int> exit_code(const Child& child) {
  DWORD code = 0;
  if (!child.ended || !GetExitCodeProcess(child.process, &code)) return {};
  return static_cast<int>(code);
}

void* wait_object(const Child& child) {
  return child.process;
}

}  // namespace ChildProcess
