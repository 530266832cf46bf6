// No system message table here: the code alone is the text.
#include "frontend/lua/painter/painter_errors.h"

namespace LuaCore::Painter::Detail {

std::string hresult_message(int32_t) { return {}; }

}  // namespace LuaCore::Painter::Detail
