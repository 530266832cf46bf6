// The system's message table, in the user's default language, inserts ignored.
#include <windows.h>

#include "frontend/lua/painter/painter_errors.h"

namespace LuaCore::Painter::Detail {

// Looks up the code's text with FormatMessageA, copies it into a string and strips the trailing
// line breaks.
std::string hresult_message(int32_t hr) {
  char* buffer = nullptr;
  // With ALLOCATE_BUFFER the function stores a new buffer's address through this argument, hence
  // the cast and the LocalFree below.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer) text.assign(buffer, n);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace LuaCore::Painter::Detail
