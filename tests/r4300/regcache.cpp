// The register cache's allocation order, write-backs, r0 rule, pairs and the jump wrappers it builds,
// checked by the bytes it emits and the record slots it fills.
#include "core/r4300/x64/regcache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/r4300/decoder.h"
#include "core/r4300/r4300.h"
#include "core/r4300/x64/emitter.h"
#include "core/r4300/x64/recomp_runtime.h"
#include "tests/r4300/x64_test_support.h"

namespace {

std::string hex_since(const x64_test::CodeBuffer& buf, int32_t from) {
  std::string s;
  char b[3];
  for (int32_t i = from; i < code_length; i++) {
    std::snprintf(b, sizeof b, "%02x", buf.data()[i]);
    s += b;
  }
  return s;
}

// r15-relative displacement of a global the cache loads or stores.
std::string disp(const void* p) {
  auto d = static_cast<uint32_t>(reinterpret_cast<uint64_t>(p) - recomp_globals_base);
  char b[9];
  std::snprintf(b, sizeof b, "%02x%02x%02x%02x", d & 0xFF, (d >> 8) & 0xFF, (d >> 16) & 0xFF, d >> 24);
  return b;
}

class RegCache : public ::testing::Test {
 protected:
  void SetUp() override {
    recs_.assign(16, CoreInstrRecord{});
    buf_.begin();
    decode_record = &recs_[0];
    regcache_init(&recs_[0]);
  }
  void at(int k) { decode_record = &recs_[k]; }
  std::vector<CoreInstrRecord> recs_;
  x64_test::CodeBuffer buf_;
};

TEST_F(RegCache, HandsOutRegistersInOrderAndEvictsTheOldest) {
  const int expected[] = {0, 1, 2, 3, 5, 6, 7};
  for (int k = 0; k < 7; k++) {
    at(k);
    EXPECT_EQ(regcache_alloc(&gpr[k + 1]), expected[k]);
  }
  // Clean eviction: rax is reused without a store, and the new value is loaded.
  at(7);
  int32_t before = code_length;
  EXPECT_EQ(regcache_alloc(&gpr[9]), 0);
  EXPECT_EQ(hex_since(buf_, before), "418b87" + disp(&gpr[9]));  // mov eax, [gpr9]

  // Dirty eviction writes back sign-extended, as 64 bits.
  at(8);
  int r = regcache_alloc_w(&gpr[10]);
  EXPECT_EQ(r, 1);  // rcx is now the oldest
  for (int k = 0; k < 6; k++) {
    at(9 + k);
    regcache_alloc(&gpr[11 + k]);
  }
  before = code_length;
  at(15);
  EXPECT_EQ(regcache_alloc(&gpr[20]), 1);
  EXPECT_EQ(hex_since(buf_, before), "4863c9" "49898f" + disp(&gpr[10]) + "418b8f" + disp(&gpr[20]));
}

TEST_F(RegCache, RegisterZeroIsNeverLoaded) {
  int32_t before = code_length;
  int r = regcache_alloc(&gpr[0]);
  EXPECT_EQ(hex_since(buf_, before), "31c0");  // xor eax, eax
  regcache_free_all();
  before = code_length;
  at(1);
  int low = regcache_alloc64_low(&gpr[0]);
  int high = regcache_alloc64_high(&gpr[0]);
  EXPECT_EQ(low, r);
  EXPECT_NE(high, low);
  // xor for the low half, a real load of the high word.
  EXPECT_EQ(hex_since(buf_, before), "31c0" "418b8f" + disp(reinterpret_cast<uint32_t*>(&gpr[0]) + 1));
}

TEST_F(RegCache, WriteBacksOfSingleAndPairHoldings) {
  int r = regcache_alloc_w(&gpr[3]);
  int32_t before = code_length;
  regcache_free_register(r);
  EXPECT_EQ(hex_since(buf_, before), "4863c0" "498987" + disp(&gpr[3]));  // movsxd rax,eax; mov [gpr3],rax

  at(1);
  int low = regcache_alloc64_low_w(&gpr[4]);
  int high = regcache_alloc64_high_w(&gpr[4]);
  before = code_length;
  regcache_free_register(high);  // either half frees both, low half first
  EXPECT_EQ(hex_since(buf_, before), "418987" + disp(&gpr[4]) + "41898f" + disp(reinterpret_cast<uint32_t*>(&gpr[4]) + 1));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(last_access[0], nullptr);
  EXPECT_EQ(last_access[1], nullptr);
}

TEST_F(RegCache, WideningA32BitHolding) {
  int a = regcache_alloc_w(&gpr[5]);  // dirty low word
  at(1);
  int32_t before = code_length;
  int h = regcache_alloc64_high(&gpr[5]);
  EXPECT_EQ(regcache_is64(&gpr[5]), 1);
  // mov ecx, eax; sar ecx, 31: no load
  EXPECT_EQ(hex_since(buf_, before), "89c1" "c1f91f");
  EXPECT_EQ(a, 0);
  EXPECT_EQ(h, 1);
  regcache_free_all();

  at(2);
  regcache_alloc(&gpr[6]);  // clean
  before = code_length;
  h = regcache_alloc64_high(&gpr[6]);
  EXPECT_EQ(hex_since(buf_, before), "418b8f" + disp(reinterpret_cast<uint32_t*>(&gpr[6]) + 1));
}

TEST_F(RegCache, SlotsAndWrappers) {
  // Read at record 0, written at record 3: records 1-3 need nothing from rax.
  regcache_alloc(&gpr[7]);
  at(1);
  regcache_alloc(&gpr[8]);  // rcx, read at 1
  at(3);
  regcache_alloc_w(&gpr[7]);
  at(4);
  regcache_alloc(&gpr[8]);  // a use at 4: records 2-4 rely on rcx holding gpr8
  regcache_free_all();
  EXPECT_EQ(recs_[1].needed_registers[0], nullptr);
  EXPECT_EQ(recs_[2].needed_registers[0], nullptr);
  EXPECT_EQ(recs_[2].needed_registers[1], reinterpret_cast<uint32_t*>(&gpr[8]));
  EXPECT_EQ(recs_[4].needed_registers[1], reinterpret_cast<uint32_t*>(&gpr[8]));

  // Wrapper sizes: none, and rax + rdx = 13 + 13 + 29.
  CoreBlockRecord block{};
  std::vector<CoreInstrRecord> r(2);
  r[1].needed_registers[0] = reinterpret_cast<uint32_t*>(&gpr[1]);
  r[1].needed_registers[2] = reinterpret_cast<uint32_t*>(&gpr[2]);
  regcache_build_wrappers(r.data(), 0, 2, &block);
  EXPECT_EQ(r[0].needs_register_map, 0);
  EXPECT_EQ(r[1].needs_register_map, 1);
  const uint8_t* w = r[1].jump_wrapper;
  EXPECT_EQ(w[0], 0x49);
  EXPECT_EQ(w[1], 0xBA);
  EXPECT_EQ(w[10], 0x41);
  EXPECT_EQ(w[11], 0x8B);
  EXPECT_EQ(w[12], 0x02);  // eax
  EXPECT_EQ(w[25], 0x12);  // edx
  EXPECT_EQ(w[52], 0x49);  // jmp r11 ends at byte 55
  EXPECT_EQ(w[53], 0xFF);
  EXPECT_EQ(w[54], 0xE3);
}

// A dirty 32-bit holding is a sign-extended word only on the path that computed it: records entered past
// that point check memory's value before their code relies on it, and run their body when it is not one.
TEST_F(RegCache, DirtyWordHoldingsAreCheckedWhenAJumpEnters) {
  regcache_alloc_w(&gpr[3]);  // rax: a word result at record 0
  at(1);
  regcache_alloc(&gpr[4]);    // rcx, clean
  at(3);
  regcache_alloc(&gpr[3]);    // read again at 3
  regcache_alloc64_low_w(&gpr[5]);
  regcache_alloc64_high_w(&gpr[5]);  // a dirty pair
  at(5);
  regcache_free_all();
  for (int k = 1; k <= 5; k++) {
    EXPECT_EQ(recs_[k].needed_registers[0], reinterpret_cast<uint32_t*>(&gpr[3])) << k;
    EXPECT_EQ(recs_[k].sign_extended_registers, 1) << k;  // rax only: not the clean word nor the pair
  }
  EXPECT_EQ(recs_[0].sign_extended_registers, 0);

  CoreBlockRecord block{};
  regcache_build_wrappers(recs_.data(), 0, 6, &block);
  const uint8_t* w = recs_[4].jump_wrapper;
  // mov r10, &gpr3; mov eax, [r10]; movsxd r11, [r10]; cmp r11, [r10]; jne to the body entry.
  EXPECT_EQ(w[12], 0x02);
  const uint8_t check[] = {0x4D, 0x63, 0x1A, 0x4D, 0x3B, 0x1A, 0x0F, 0x85};
  EXPECT_EQ(std::memcmp(w + 13, check, sizeof check), 0);
  int32_t rel;
  std::memcpy(&rel, w + 21, 4);
  const uint8_t* body = w + 25 + rel;
  EXPECT_EQ(body[0], 0x49);  // mov r11, &record
  EXPECT_EQ(body[1], 0xBB);
  uint64_t record;
  std::memcpy(&record, body + 2, 8);
  EXPECT_EQ(record, reinterpret_cast<uint64_t>(&recs_[4]));
  uint64_t entry;
  std::memcpy(&entry, body + 12, 8);
  EXPECT_EQ(entry, reinterpret_cast<uint64_t>(recomp_body_entry()));
}

}  // namespace
