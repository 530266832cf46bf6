/*
 * Copies the Lua texts out of the running module's resources, each on its first request, and keeps
 * the copy in a function-local static that later calls return.
 */
#include "frontend/lua/lua_texts.h"

#include <windows.h>

namespace {

std::string read_resource(int id) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(LuaTexts::k_resource_type));
  // An absent resource gives an empty string, which the caller's static then keeps; it is not
  // looked up again.
  if (!res) return {};
  HGLOBAL data = LoadResource(module, res);
  const DWORD size = SizeofResource(module, res);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return {};
  // Resource data has no guaranteed terminator, so the length has to be passed.
  return std::string(static_cast<const char*>(bytes), size);
}

}  // namespace

namespace LuaTexts {

const std::string& get(int id) {
  switch (id) {
    case k_inspect: {
      static const std::string text = read_resource(k_inspect);
      return text;
    }
    case k_definition: {
      static const std::string text = read_resource(k_definition);
      return text;
    }
    case k_sandbox: {
      static const std::string text = read_resource(k_sandbox);
      return text;
    }
    default: {
      static const std::string none;
      return none;
    }
  }
}

}  // namespace LuaTexts
