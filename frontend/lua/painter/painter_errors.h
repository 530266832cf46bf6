#pragma once
// The text of a failed drawing, text or imaging call, as the painter raises it.
#include <cstdint>
#include <string>
#include <string_view>

namespace LuaCore::Painter::Detail {

// "{operation} failed (HRESULT 0x{hr:08X}): {system text}", or without ": ..." when the system has no
// text for the code.
std::string format_hresult_error(std::string_view operation, int32_t hr);

// The system's message text for the code with trailing line breaks removed; empty when it has none.
std::string hresult_message(int32_t hr);

}  // namespace LuaCore::Painter::Detail
