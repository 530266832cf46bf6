/*
 * Hands out the embedded Lua texts by id, building each string from its generated array the first
 * time that id is asked for.
 */
#include "frontend/lua/lua_texts.h"

#include "lua_texts_data.h"  // generated: the three texts as byte arrays

namespace LuaTexts {

const std::string& get(int id) {
  switch (id) {
    case k_inspect: {
      // sizeof supplies the length, so the text needs no terminator and a zero byte would not cut
      // it short.
      static const std::string text(reinterpret_cast<const char*>(lua_text_inspect), sizeof lua_text_inspect);
      return text;
    }
    case k_definition: {
      static const std::string text(reinterpret_cast<const char*>(lua_text_definition),
                                    sizeof lua_text_definition);
      return text;
    }
    case k_sandbox: {
      static const std::string text(reinterpret_cast<const char*>(lua_text_sandbox), sizeof lua_text_sandbox);
      return text;
    }
    default: {
      static const std::string none;
      return none;
    }
  }
}

}  // namespace LuaTexts
