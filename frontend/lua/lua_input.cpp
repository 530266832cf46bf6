// The input and joypad modules: the host's keys and mouse, key names and a text prompt; the emulated
// controllers' last samples and the override of a port's next poll.
#include <lua.hpp>

#include <array>
#include <string>

#include "frontend/lua/lua_binding.h"
#include "frontend/lua/lua_desktop.h"
#include "frontend/lua/lua_modules.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/main_context.h"

namespace LuaCore::Input {
namespace {

// input.get's names by virtual-key code; null: the code is never reported.
const std::array<const char*, 256>& key_names() {
  // The table is built once, on the first call. It stores pointers to string literals, which
  // outlive the lambda's local arrays.
  static const std::array<const char*, 256> names = [] {
    std::array<const char*, 256> n{};
    static const char* digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    static const char* letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* numpad[] = {"numpad0", "numpad1", "numpad2", "numpad3", "numpad4",
                                   "numpad5", "numpad6", "numpad7", "numpad8", "numpad9"};
    static const char* fkeys[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                  "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                  "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    n[0x01] = "leftclick", n[0x02] = "rightclick", n[0x04] = "middleclick";
    n[0x08] = "backspace", n[0x09] = "tab", n[0x0D] = "enter";
    n[0x10] = "shift", n[0x11] = "control", n[0x12] = "alt", n[0x13] = "pause", n[0x14] = "capslock";
    n[0x1B] = "escape", n[0x20] = "space";
    const char* nav[] = {"pageup", "pagedown", "end", "home", "left", "up", "right", "down"};
    // Codes 0x21 to 0x28 follow the order of nav: pageup is 0x21 and down is 0x28.
    for (int i = 0; i < 8; ++i) n[0x21 + i] = nav[i];
    n[0x2D] = "insert", n[0x2E] = "delete";
    // The comma joins both assignments into one loop body: for i = 5 they fill 0x35 with "5" and
    // 0x65 with "numpad5".
    for (int i = 0; i < 10; ++i) n[0x30 + i] = digits[i], n[0x60 + i] = numpad[i];
    for (int i = 0; i < 26; ++i) n[0x41 + i] = letters[i];
    n[0x6A] = "numpad*", n[0x6B] = "numpad+", n[0x6D] = "numpad-", n[0x6E] = "numpad.", n[0x6F] = "numpad/";
    for (int i = 0; i < 24; ++i) n[0x70 + i] = fkeys[i];
    n[0x90] = "numlock", n[0x91] = "scrolllock";
    const char* oem1[] = {"semicolon", "plus", "comma", "minus", "period", "slash", "tilde"};
    // The run covers 0xBA to 0xC0, so "tilde" lands on 0xC0.
    for (int i = 0; i < 7; ++i) n[0xBA + i] = oem1[i];
    const char* oem2[] = {"leftbracket", "backslash", "rightbracket", "quote"};
    for (int i = 0; i < 4; ++i) n[0xDB + i] = oem2[i];
    return n;
  }();
  return names;
}

}  // namespace

// Only active keys get a field; the others are absent and read as nil.
int get(lua_State* L) {
  lua_newtable(L);
  const auto& names = key_names();
  for (int vk = 1; vk <= 254; ++vk) {
    if (!names[vk]) continue;
    // Lock keys report their toggle state, so "capslock" stays in the table while the lock is on,
    // even with the key released.
    const bool lock = vk == 0x14 || vk == 0x90 || vk == 0x91;
    if (lock ? LuaDesktop::is_key_toggled(vk) : LuaDesktop::is_key_down(vk)) {
      lua_pushboolean(L, true);
      lua_setfield(L, -2, names[vk]);
    }
  }
  const LuaDesktop::Point p = LuaDesktop::get_cursor_client_pos();
  lua_pushinteger(L, p.x);
  lua_setfield(L, -2, "xmouse");
  lua_pushinteger(L, p.y);
  lua_setfield(L, -2, "ymouse");
  const int32_t wheel = g_main_ctx.last_wheel_delta;
  // Only the direction is passed on: 120 gives 1 and -240 gives -1.
  lua_pushinteger(L, wheel > 0 ? 1 : wheel < 0 ? -1 : 0);
  lua_setfield(L, -2, "ywmouse");
  return 1;
}

// Collects the keys of the first table that the second lacks, each set to true: {A=true, B=true}
// against {B=true} gives {A=true}. Values are not compared, and a key holding false still counts
// as present.
int diff(lua_State* L) {
  if (!lua_isnoneornil(L, 1)) luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checktype(L, 2, LUA_TTABLE);
  lua_newtable(L);
  // The loop moves the top of the stack, so the result table is addressed by its absolute index.
  const int result = lua_gettop(L);
  if (lua_isnoneornil(L, 1)) return 1;
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    // The value goes, but the key must stay on top, since lua_next continues from it. Lookups and
    // stores below consume a copy for the same reason.
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_gettable(L, 2);
    const bool absent = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (absent) {
      lua_pushvalue(L, -1);
      lua_pushboolean(L, true);
      lua_settable(L, result);
    }
  }
  return 1;
}

int prompt(lua_State* L) {
  const std::string title = opt_string(L, 1, "input:");
  const std::string placeholder = opt_string(L, 2, "");
  const auto answer = LuaDesktop::prompt(title, placeholder);
  if (!answer) {
    // Nil lets the script tell a prompt without an answer from one answered with empty text.
    lua_pushnil(L);
    return 1;
  }
  std::string text;
  for (size_t i = 0; i < answer->size(); ++i) {
    // Drops the CR of each CR LF pair, so "a\r\nb" becomes "a\nb"; a lone CR is kept. The size
    // check keeps the look-ahead inside the text.
    if ((*answer)[i] == '\r' && i + 1 < answer->size() && (*answer)[i + 1] == '\n') continue;
    text += (*answer)[i];
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int get_key_name_text(lua_State* L) {
  const auto vk = static_cast<int>(luaL_checkinteger(L, 1));
  const auto name = LuaDesktop::get_key_name_text(vk);
  if (!name) {
    lua_pushnil(L);
  } else {
    push_string(L, *name);
  }
  return 1;
}

}  // namespace LuaCore::Input

namespace LuaCore::Joypad {
namespace {

// A name's position is its bit in the sample: "A" is at index 7, so it is 0x80. Both get and set
// rely on this order.
constexpr const char* k_buttons[] = {"right", "left", "down",   "up",    "start",  "Z",   "B",
                                     "A",     "Cright", "Cleft", "Cdown", "Cup",   "R",   "L"};

// A stick field: an integral number or numeric string, else 0; its low 8 bits.
uint32_t stick_byte(lua_State* L, int index, const char* field) {
  lua_getfield(L, index, field);
  int is_int = 0;
  const lua_Integer v = lua_tointegerx(L, -1, &is_int);
  lua_pop(L, 1);
  // Masking keeps the two's complement byte: -1 becomes 0xFF, and 200 becomes 0xC8, which get
  // would read as -56.
  return is_int ? static_cast<uint32_t>(v) & 0xFF : 0;
}

}  // namespace

int get(lua_State* L) {
  const lua_Integer port = luaL_optinteger(L, 1, 1);
  // The unsigned cast lets one comparison catch both ends: port 0 gives -1, which turns into a
  // huge number.
  if (static_cast<lua_Unsigned>(port - 1) > 3) return luaL_error(L, "port: 1-4");
  // The sample is loaded once, so buttons and stick come from the same poll.
  const uint32_t v = g_last_input[static_cast<size_t>(port - 1)].load();
  lua_createtable(L, 0, 16);
  for (int bit = 0; bit < 14; ++bit) {
    lua_pushboolean(L, (v >> bit) & 1);
    lua_setfield(L, -2, k_buttons[bit]);
  }
  // The int8_t cast restores the sign: a byte of 0xB0 reads as -80. For X it also cuts off the Y
  // bits above.
  lua_pushinteger(L, static_cast<int8_t>(v >> 24));
  lua_setfield(L, -2, "Y");
  lua_pushinteger(L, static_cast<int8_t>(v >> 16));
  lua_setfield(L, -2, "X");
  return 1;
}

int set(lua_State* L) {
  lua_Integer port = 1;
  int inputs = 1;
  // Accepts set(table) for port 1 or set(port, table); "inputs" holds the stack index of the table
  // in either form.
  if (!lua_istable(L, 1)) {
    port = luaL_optinteger(L, 1, 1);
    inputs = 2;
  }
  if (port < 1 || port > 4) return luaL_error(L, "control: 1-4");
  // Starting from zero means a button or axis left out of the table is overridden as released or
  // centred, not left to the real controller.
  uint32_t value = 0;
  for (int bit = 0; bit < 14; ++bit) {
    lua_getfield(L, inputs, k_buttons[bit]);
    if (lua_toboolean(L, -1)) value |= 1u << bit;
    lua_pop(L, 1);
  }
  value |= stick_byte(L, inputs, "Y") << 24;
  value |= stick_byte(L, inputs, "X") << 16;
  auto& manager = LuaRealmManager::get_instance();
  // Ports are 1-4 for scripts but 0-3 here, and the calling script's realm is passed along with
  // the override.
  manager.set_joypad_override(static_cast<int>(port - 1), value, manager.find_realm(L));
  // Returns the very table that was passed in, not a copy.
  lua_pushvalue(L, inputs);
  return 1;
}

int count(lua_State* L) {
  lua_pushinteger(L, static_cast<lua_Integer>(LuaRealmManager::get_instance().get_input_count()));
  return 1;
}

}  // namespace LuaCore::Joypad

namespace LuaCore::Modules {
const luaL_Reg input[] = {{"get", Input::get},
                          {"diff", Input::diff},
                          {"prompt", Input::prompt},
                          {"get_key_name_text", Input::get_key_name_text},
                          {nullptr, nullptr}};
const luaL_Reg joypad[] = {{"get", Joypad::get}, {"set", Joypad::set}, {"count", Joypad::count}, {nullptr, nullptr}};
}  // namespace LuaCore::Modules
