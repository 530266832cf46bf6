#pragma once
// The three Lua texts every realm runs at its start, compiled into the program: resources of type
// 10142 on Windows, generated arrays elsewhere. Each is read once per process; a text that is missing
// reads as empty.
#include <string>

namespace LuaTexts {

inline constexpr int k_resource_type = 10142;
inline constexpr int k_inspect = 10141;     // the inspect library, which defines __quilloninspect
inline constexpr int k_definition = 10143;  // the API definition: Quillon, placeholders, the shims
inline constexpr int k_sandbox = 10157;     // the guarded functions of untrusted scripts

// The text with that id; the same string object on every call.
const std::string& get(int id);

}  // namespace LuaTexts
