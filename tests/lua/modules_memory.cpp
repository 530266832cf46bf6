// The memory module over an RDRAM image: bounds, byte order, the qword forms, the conversions and the
// order of data and bound errors.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <vector>

#include "tests/lua/support/fake_core.h"

using namespace lua_test;

namespace {

using LuaMemoryTest = FakeCoreHost;

// Addresses fold into 8 MiB before use, so 0x80000000, 0xA0000000 and 0x00800000 all reach offset
// 0. Bytes lie reversed within each 32-bit host word: a byte access flips the low two address
// bits, a word access flips bit 1, and the bound check looks at the offset after that flip.
TEST_F(LuaMemoryTest, BoundsAndTheAddressRule) {
  // Address 0 reads the top byte of this value, 0xA1, which a little-endian host keeps at offset
  // 3.
  ram[0] = 0xA1B2C3D4;
  // The last word of the image. Address 0x7FFFFF with its low two bits flipped is 0x7FFFFC, the
  // host byte that holds 4.
  ram[0x7FFFFC / 4] = 0x01020304;
  // Word 0x7FFFFD flips to 0x7FFFFF and would need a byte at 0x800000, so it raises, while word
  // 0x7FFFFF flips to 0x7FFFFD and fits. The wider forms are not flipped: a dword fits up to
  // 0x7FFFFC and a qword or double up to 0x7FFFF8, where the access ends exactly at 0x800000.
  auto s = run(
      "check(memory.readbyte(0), 0xA1, 'byte 0')\n"
      "check(memory.readbyte(0x80000000), 0xA1, 'kseg0')\n"
      "check(memory.readbyte(0xA0000000), 0xA1, 'kseg1')\n"
      "check(memory.readbyte(0x00800000), 0xA1, 'wraps at 8 MiB')\n"
      "check(memory.readbyte(0x7FFFFF), 4, 'last byte never raises')\n"
      "raises(function() memory.readword(0x807FFFFD) end, 'address out of bounds', 'word 7FFFFD')\n"
      // host offsets 0x7FFFFD and 0x7FFFFE: bytes 0x02 and 0x03 of the host word 0x01020304
      "check(memory.readword(0x807FFFFF), 0x0203, 'word 7FFFFF')\n"
      "check(memory.readdword(0x7FFFFC), 0x01020304, 'dword 7FFFFC')\n"
      "raises(function() memory.readdword(0x7FFFFD) end, 'address out of bounds', 'dword 7FFFFD')\n"
      "check(memory.readqword(0x7FFFF8)[2], 0, 'qword 7FFFF8')\n"
      "raises(function() memory.readqword(0x7FFFF9) end, 'address out of bounds', 'qword 7FFFF9')\n"
      "raises(function() memory.readdouble(0x7FFFF9) end, 'address out of bounds', 'double 7FFFF9')\n"
      "raises(function() memory.writedword(0x7FFFFD, 1) end, 'address out of bounds', 'write 7FFFFD')\n"
      "raises(function() memory.readbyte('x') end, 'bad argument #1', 'non-integer address')\n");
  expect_clean(s);
  // The refused dword write at 0x7FFFFD would have hit three bytes of this word, so the bound must
  // be checked before anything is stored.
  EXPECT_EQ(ram[0x7FFFFC / 4], 0x01020304u) << "a refused write wrote";
}

// Narrow writes keep only the low bits of their value: 0x1AB becomes 0xAB and 0x12345 becomes
// 0x2345. Signed reads take the same bits as two's complement, so byte 0xAB gives 171 - 256 = -85.
TEST_F(LuaMemoryTest, ByteOrderAndTheSignedForms) {
  // A qword is a table {high, low}, with the low half at the address itself and the high half 4
  // bytes on. The dwords 1 at 0x110 and 2 at 0x114 therefore read as {2, 1}.
  auto s = run(
      "memory.writedword(0x80000100, 0x11223344)\n"
      "check(memory.readbyte(0x100), 0x11, 'byte a')\n"
      "check(memory.readbyte(0x103), 0x44, 'byte a+3')\n"
      "check(memory.readword(0x100), 0x1122, 'word a')\n"
      "check(memory.readword(0x102), 0x3344, 'word a+2')\n"
      "memory.writebyte(0x104, 0x1AB)\n"
      "memory.writeword(0x106, 0x12345)\n"
      "memory.writedword(0x108, 0xFFFFFFFF)\n"
      "check(memory.readdwordsigned(0x108), -1, 'dword signed')\n"
      "check(memory.readdword(0x108), 4294967295, 'dword unsigned')\n"
      "check(memory.readbytesigned(0x104), -85, 'byte signed')\n"
      "check(memory.readwordsigned(0x108), -1, 'word signed')\n"
      "memory.writedword(0x110, 1)\n"
      "memory.writedword(0x114, 2)\n"
      "local q = memory.readqword(0x110)\n"
      "check(q[1], 2, 'qword high') check(q[2], 1, 'qword low') check(#q, 2, 'qword size')\n"
      "memory.writeqword(0x118, {0xDEADBEEF, 0x01020304})\n"
      "check(memory.readdword(0x118), 0x01020304, 'writeqword low at a')\n"
      "check(memory.readdword(0x11C), 0xDEADBEEF, 'writeqword high at a+4')\n");
  expect_clean(s);
  EXPECT_EQ(ram[0x100 / 4], 0x11223344u);
  // Byte 0x104 is the top byte, 0xAB, and word 0x106 fills the low half with 0x2345; the byte
  // between them keeps its 0.
  EXPECT_EQ(ram[0x104 / 4], 0xAB00'2345u) << std::hex << ram[0x104 / 4];
}

// doubletoint returns its halves in the order writeqword takes them. -2.25 has high half
// 0xC0020000 and low half 0, so exchanged halves would show up in the comparisons with
// writedouble.
TEST_F(LuaMemoryTest, ConversionsAndTheSizedForms) {
  // A negative size selects the signed reading: 0x80000001 - 2^32 = -2147483647 for -4, and the
  // leading 0x8000 gives -32768 for -2. Size -8 still returns unsigned halves. qwordtonumber
  // computes 1 * 2^32 + 2 = 4294967298 after cutting off fractions.
  auto s = run(
      "check(memory.floattoint(1.0), 0x3F800000, 'floattoint')\n"
      "check(memory.inttofloat(0x3F800000), 1.0, 'inttofloat')\n"
      "local d = memory.doubletoint(1.5)\n"
      "check(d[1], 0x3FF80000, 'doubletoint high') check(d[2], 0, 'doubletoint low')\n"
      "check(memory.inttodouble(d), 1.5, 'inttodouble')\n"
      "check(memory.qwordtonumber({1, 2}), 4294967298.0, 'qwordtonumber')\n"
      "check(memory.qwordtonumber({1.9, 2.9}), 4294967298.0, 'qword elements truncated')\n"
      "memory.writedouble(0x200, -2.25)\n"
      "check(memory.inttodouble(memory.readqword(0x200)), memory.readdouble(0x200), 'qword vs double')\n"
      "memory.writeqword(0x208, memory.doubletoint(-2.25))\n"
      "check(memory.readdword(0x208), memory.readdword(0x200), 'writeqword vs writedouble low')\n"
      "check(memory.readdword(0x20C), memory.readdword(0x204), 'writeqword vs writedouble high')\n"
      "memory.writefloat(0x210, 0.5)\n"
      "check(memory.readfloat(0x210), 0.5, 'float')\n"
      "check(memory.readdword(0x210), 0x3F000000, 'float bits')\n"
      "memory.writesize(0x300, -4, 0x80000001)\n"
      "check(memory.readsize(0x300, 4), 0x80000001, 'readsize 4')\n"
      "check(memory.readsize(0x300, -4), -2147483647, 'readsize -4')\n"
      "check(memory.readsize(0x300, 1), 0x80, 'readsize 1')\n"
      "check(memory.readsize(0x300, -2), -32768, 'readsize -2')\n"
      "memory.writesize(0x308, 8, {0xFFFFFFFF, 7})\n"
      "check(memory.readsize(0x308, -8)[1], 0xFFFFFFFF, 'readsize -8 unsigned')\n"
      "check(memory.readsize(0x308, 8)[2], 7, 'readsize 8')\n"
      "raises(function() memory.readsize(0, 3) end, 'size must be 1, 2, 4, 8, -1, -2, -4, -8', 'size 3')\n"
      "raises(function() memory.writesize(0, 0, 1) end, 'size must be', 'write size 0')\n"
      // The data error comes before the bound error.
      "raises(function() memory.writeword(0x7FFFFD, 1.5) end, 'bad argument #2', 'data first')\n"
      "raises(function() memory.writesize(0x7FFFFD, 2, 'x') end, 'bad argument #3', 'writesize data first')\n"
      "raises(function() memory.writeqword(0, {1, 'x'}) end, 'bad argument #2', 'qword element')\n"
      "memory.recompile(0x80001000)\n"
      "memory.recompilenextall()\n"
      "memory.recompilenow(0x10)\n");
  expect_clean(s);
  // The first address arrives with its top bit still set, so it is not folded to a RAM offset.
  // recompilenextall takes no address and passes 0xFFFFFFFF in its place.
  EXPECT_EQ(recompiled, (std::vector<uint32_t>{0x80001000u, 0xFFFFFFFFu, 0x10u}));
}

}  // namespace
