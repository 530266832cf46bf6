// The instances' windows where there are none: every message to them is dropped.
#include "frontend/lua/lua_instances.h"

namespace LuaInstances {

Notifier system_notifier() {
  return Notifier{
      [](HWND__*, uint32_t) {},
      [](HWND__*, uint32_t) {},
      [] {},
      [](const std::vector<size_t>&) {},
      [](HWND__*, const std::string&) {},
  };
}

}  // namespace LuaInstances
