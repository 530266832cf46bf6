// The memory module: RDRAM at every width, number reinterpretation and block rebuilds.
//
// RDRAM is held as 32-bit words in host (little-endian) order, each holding the emulated big-endian
// word at the same offset: an emulated byte lies at host offset XOR 3, a halfword at XOR 2. Addresses
// keep only their low 23 bits, so KSEG0/KSEG1 addresses and anything past 8 MiB reach the image
// without translation; only accesses that would run past its end are refused.
#include <lua.hpp>

#include <bit>
#include <cstdint>
#include <cstring>

#include "frontend/lua/lua_modules.h"
#include "frontend/main_context.h"

namespace LuaCore::Memory {
namespace {

// Keeps the low 23 bits, the offsets within 8 MiB: 0x80000010 becomes 0x10, and so does
// 0x00800010.
constexpr uint32_t k_mask = 0x7FFFFF;

// The pointer is fetched from the core at each access and not kept, so the core context must be
// set before a script reads or writes memory.
uint8_t* image() { return reinterpret_cast<uint8_t*>(g_main_ctx.core->rdram); }

// The offset of an access of `width` bytes, or the Lua error "address out of bounds".
uint32_t offset(lua_State* L, lua_Integer address, int width) {
  // The conversion wraps before masking, so negative addresses are accepted: -1 becomes 0x7FFFFF.
  const uint32_t a = static_cast<uint32_t>(address) & k_mask;
  // The halfword test follows from the XOR 2 applied later. Offset 0x7FFFFD turns into 0x7FFFFF,
  // whose second byte would lie past the end, while 0x7FFFFF turns into 0x7FFFFD and fits. Words
  // and qwords are not swapped, so their last offsets are 0x7FFFFC and 0x7FFFF8. A single byte
  // always fits.
  const bool refused = (width == 2 && a == 0x7FFFFD) || (width == 4 && a > 0x7FFFFC) ||
                       (width == 8 && a > 0x7FFFF8);
  // luaL_error does not return, so a refused offset never reaches an access.
  if (refused) luaL_error(L, "address out of bounds");
  return a;
}

// Copies the bytes as they lie in the host image, with no XOR. memcpy allows an offset that is not
// aligned for T. The caller must have checked the offset.
template <typename T>
T load(uint32_t a) {
  T v;
  std::memcpy(&v, image() + a, sizeof v);
  return v;
}
template <typename T>
void store(uint32_t a, T v) {
  std::memcpy(image() + a, &v, sizeof v);
}

// With the emulated word 0x11223344 at 0, the host bytes are 44 33 22 11. read8(0) takes host byte
// 3 and gives 0x11; read16(0) takes host bytes 2 and 3 and gives 0x1122.
uint8_t read8(uint32_t a) { return image()[a ^ 3]; }
uint16_t read16(uint32_t a) { return load<uint16_t>(a ^ 2); }
void write8(uint32_t a, uint8_t v) { image()[a ^ 3] = v; }
void write16(uint32_t a, uint16_t v) { store<uint16_t>(a ^ 2, v); }

// A qword argument: element 1 the high half, element 2 the low half, each a number truncated toward
// zero.
uint64_t check_qword(lua_State* L, int arg) {
  luaL_checkany(L, arg);
  uint64_t halves[2];
  for (int i = 0; i < 2; ++i) {
    lua_geti(L, arg, i + 1);
    // lua_isnumber also accepts strings that convert to a number. Such a string is not an integer
    // value, so it takes the floating-point branch below.
    if (!lua_isnumber(L, -1)) luaL_argerror(L, arg, "qword elements must be numbers");
    lua_Integer n;
    if (!lua_isinteger(L, -1)) {
      n = static_cast<lua_Integer>(lua_tonumber(L, -1));
    } else {
      n = lua_tointeger(L, -1);
    }
    halves[i] = static_cast<uint64_t>(n);
    lua_pop(L, 1);
  }
  // The mask keeps a negative low half from spilling into the high one: {1, -1} gives
  // 0x00000001FFFFFFFF. Bits of the high half above 32 are shifted out.
  return (halves[0] << 32) | (halves[1] & 0xFFFFFFFFu);
}

// The counterpart of check_qword. Both halves are pushed as values from 0 to 0xFFFFFFFF, never
// negative, and check_qword turns the table back into the same 64 bits.
void push_qword(lua_State* L, uint64_t v) {
  lua_createtable(L, 2, 0);
  lua_pushinteger(L, static_cast<lua_Integer>(v >> 32));
  lua_rawseti(L, -2, 1);
  lua_pushinteger(L, static_cast<lua_Integer>(v & 0xFFFFFFFFu));
  lua_rawseti(L, -2, 2);
}

// The sign of the size selects a signed or unsigned reading, and its magnitude is the width in
// bytes. Other values raise a Lua error, so callers get only these eight.
int check_size(lua_State* L, int arg) {
  const lua_Integer s = luaL_checkinteger(L, arg);
  switch (s) {
    case 1: case 2: case 4: case 8: case -1: case -2: case -4: case -8:
      return static_cast<int>(s);
    default:
      return luaL_error(L, "size must be 1, 2, 4, 8, -1, -2, -4, -8");
  }
}

}  // namespace

int inttofloat(lua_State* L) {
  // A fraction is dropped and the low 32 bits are then taken as the float's bit pattern:
  // 0x3F800000 gives 1.0.
  const auto n = static_cast<int64_t>(luaL_checknumber(L, 1));
  lua_pushnumber(L, std::bit_cast<float>(static_cast<uint32_t>(n)));
  return 1;
}
int inttodouble(lua_State* L) {
  // The table holds the bit pattern with the high half first: {0x3FF00000, 0} gives 1.0.
  lua_pushnumber(L, std::bit_cast<double>(check_qword(L, 1)));
  return 1;
}
int floattoint(lua_State* L) {
  // The number is rounded to single precision before its bits are taken: 1.0 gives 0x3F800000,
  // which is 1065353216.
  lua_pushinteger(L, std::bit_cast<uint32_t>(static_cast<float>(luaL_checknumber(L, 1))));
  return 1;
}
int doubletoint(lua_State* L) {
  push_qword(L, std::bit_cast<uint64_t>(static_cast<double>(luaL_checknumber(L, 1))));
  return 1;
}
int qwordtonumber(lua_State* L) {
  // Converts the value and not the bits: {1, 0} gives 4294967296.0. The 64 bits count as unsigned,
  // and values above 2^53 may be rounded.
  lua_pushnumber(L, static_cast<lua_Number>(check_qword(L, 1)));
  return 1;
}

int readbyte(lua_State* L) {
  lua_pushinteger(L, read8(offset(L, luaL_checkinteger(L, 1), 1)));
  return 1;
}
int readbytesigned(lua_State* L) {
  // The narrow signed type makes the top bit a sign before Lua's wider integer is filled: 0xFF is
  // pushed as -1, where readbyte gives 255.
  lua_pushinteger(L, static_cast<int8_t>(read8(offset(L, luaL_checkinteger(L, 1), 1))));
  return 1;
}
int readword(lua_State* L) {
  lua_pushinteger(L, read16(offset(L, luaL_checkinteger(L, 1), 2)));
  return 1;
}
int readwordsigned(lua_State* L) {
  lua_pushinteger(L, static_cast<int16_t>(read16(offset(L, luaL_checkinteger(L, 1), 2))));
  return 1;
}
int readdword(lua_State* L) {
  // No XOR is needed at this width, since a host word already holds the value of the emulated word
  // at an aligned offset.
  lua_pushinteger(L, load<uint32_t>(offset(L, luaL_checkinteger(L, 1), 4)));
  return 1;
}
int readdwordsigned(lua_State* L) {
  lua_pushinteger(L, static_cast<int32_t>(load<uint32_t>(offset(L, luaL_checkinteger(L, 1), 4))));
  return 1;
}
int readqword(lua_State* L) {
  push_qword(L, load<uint64_t>(offset(L, luaL_checkinteger(L, 1), 8)));
  return 1;
}
int readfloat(lua_State* L) {
  lua_pushnumber(L, load<float>(offset(L, luaL_checkinteger(L, 1), 4)));
  return 1;
}
int readdouble(lua_State* L) {
  lua_pushnumber(L, load<double>(offset(L, luaL_checkinteger(L, 1), 8)));
  return 1;
}
int readsize(lua_State* L) {
  const lua_Integer address = luaL_checkinteger(L, 1);
  const int size = check_size(L, 2);
  const int width = size < 0 ? -size : size;
  // The bounds depend on the width alone, so the sign is removed first. It matters again only in
  // the switch below, where 8 and -8 share the default case.
  const uint32_t a = offset(L, address, width);
  switch (size) {
    case 1: lua_pushinteger(L, read8(a)); break;
    case -1: lua_pushinteger(L, static_cast<int8_t>(read8(a))); break;
    case 2: lua_pushinteger(L, read16(a)); break;
    case -2: lua_pushinteger(L, static_cast<int16_t>(read16(a))); break;
    case 4: lua_pushinteger(L, load<uint32_t>(a)); break;
    case -4: lua_pushinteger(L, static_cast<int32_t>(load<uint32_t>(a))); break;
    default: push_qword(L, load<uint64_t>(a)); break;
  }
  return 1;
}

int writebyte(lua_State* L) {
  const lua_Integer address = luaL_checkinteger(L, 1);
  const lua_Integer data = luaL_checkinteger(L, 2);
  // Only the low 8 bits are stored: 256 writes 0 and -1 writes 0xFF. Both arguments are checked
  // before the store, so a bad one leaves memory unchanged.
  write8(offset(L, address, 1), static_cast<uint8_t>(data));
  return 0;
}
int writeword(lua_State* L) {
  const lua_Integer address = luaL_checkinteger(L, 1);
  const lua_Integer data = luaL_checkinteger(L, 2);
  write16(offset(L, address, 2), static_cast<uint16_t>(data));
  return 0;
}
int writedword(lua_State* L) {
  const lua_Integer address = luaL_checkinteger(L, 1);
  const lua_Integer data = luaL_checkinteger(L, 2);
  store<uint32_t>(offset(L, address, 4), static_cast<uint32_t>(data));
  return 0;
}
int writeqword(lua_State* L) {
  const lua_Integer address = luaL_checkinteger(L, 1);
  const uint64_t data = check_qword(L, 2);
  store<uint64_t>(offset(L, address, 8), data);
  return 0;
}
int writefloat(lua_State* L) {
  const lua_Integer address = luaL_checkinteger(L, 1);
  const auto data = static_cast<float>(luaL_checknumber(L, 2));
  store<float>(offset(L, address, 4), data);
  return 0;
}
int writedouble(lua_State* L) {
  const lua_Integer address = luaL_checkinteger(L, 1);
  const auto data = static_cast<double>(luaL_checknumber(L, 2));
  store<double>(offset(L, address, 8), data);
  return 0;
}
int writesize(lua_State* L) {
  const lua_Integer address = luaL_checkinteger(L, 1);
  const int size = check_size(L, 2);
  const int width = size < 0 ? -size : size;
  // Width 8 is handled first because its data is a table of two halves, which the integer check
  // below would refuse. The sign of the size makes no difference to a write.
  if (width == 8) {
    const uint64_t data = check_qword(L, 3);
    store<uint64_t>(offset(L, address, 8), data);
    return 0;
  }
  const lua_Integer data = luaL_checkinteger(L, 3);
  const uint32_t a = offset(L, address, width);
  if (width == 1) {
    write8(a, static_cast<uint8_t>(data));
  } else if (width == 2) {
    write16(a, static_cast<uint16_t>(data));
  } else {
    store<uint32_t>(a, static_cast<uint32_t>(data));
  }
  return 0;
}

// The write functions above only store bytes and do not call this, so a script asks for the
// rebuild itself. The address is passed on as its low 32 bits, without the masking that offset
// applies.
int recompile(lua_State* L) {
  const lua_Integer addr = luaL_checkinteger(L, 1);
  g_main_ctx.core->core_vr_recompile(static_cast<uint32_t>(addr));
  return 0;
}
int recompilenextall(lua_State*) {
  // The same value reaches the core when a script calls recompile with -1.
  g_main_ctx.core->core_vr_recompile(0xFFFFFFFFu);
  return 0;
}

}  // namespace LuaCore::Memory

namespace LuaCore::Modules {
using namespace LuaCore::Memory;
// The names on the left are what scripts call, so changing one breaks the scripts that use it.
// readqwordsigned shares readqword's function, as a qword is handed over as two halves without a
// sign. The null entry must stay last, since it marks the end.
const luaL_Reg memory[] = {{"inttofloat", inttofloat},
                           {"inttodouble", inttodouble},
                           {"floattoint", floattoint},
                           {"doubletoint", doubletoint},
                           {"qwordtonumber", qwordtonumber},
                           {"readbyte", readbyte},
                           {"readbytesigned", readbytesigned},
                           {"readword", readword},
                           {"readwordsigned", readwordsigned},
                           {"readdword", readdword},
                           {"readdwordsigned", readdwordsigned},
                           {"readqword", readqword},
                           {"readqwordsigned", readqword},
                           {"readfloat", readfloat},
                           {"readdouble", readdouble},
                           {"readsize", readsize},
                           {"writebyte", writebyte},
                           {"writeword", writeword},
                           {"writedword", writedword},
                           {"writeqword", writeqword},
                           {"writefloat", writefloat},
                           {"writedouble", writedouble},
                           {"writesize", writesize},
                           {"recompile", recompile},
                           {"recompilenextall", recompilenextall},
                           {nullptr, nullptr}};
}  // namespace LuaCore::Modules
