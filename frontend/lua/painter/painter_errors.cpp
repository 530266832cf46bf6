// The painter's error texts.
#include "frontend/lua/painter/painter_errors.h"

#include <fmt/format.h>

namespace LuaCore::Painter::Detail {

// Builds one line of text from a call's label, its HRESULT and the text hresult_message finds for
// it.
std::string format_hresult_error(std::string_view operation, int32_t hr) {
  // Made unsigned because a negative value would print in hex with a minus sign.
  const auto code = static_cast<uint32_t>(hr);
  const std::string message = hresult_message(hr);
  if (message.empty()) return fmt::format("{} failed (HRESULT 0x{:08X})", operation, code);
  return fmt::format("{} failed (HRESULT 0x{:08X}): {}", operation, code, message);
}

}  // namespace LuaCore::Painter::Detail
