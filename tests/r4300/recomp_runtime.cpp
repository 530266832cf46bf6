// Entering and leaving generated code: a call out that is redirected over and over keeps the stack
// where it was, a stop during a call out returns from recomp_start exactly once (and the next run
// reuses the entry), and stubs keep working when a new arena is started.
#include "core/r4300/x64/recomp_runtime.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/core_state.h"
#include "core/r4300/r4300.h"
#include "core/r4300/x64/emitter.h"
#include "tests/r4300/x64_test_support.h"

namespace {

CoreParams params;
CoreBlockRecord block;
std::vector<CoreInstrRecord> recs;
x64_test::CodeBuffer* buf;

int calls;
int stop_after;
uintptr_t first_frame;
bool frame_moved;
std::vector<int> route;  // record to continue at after call k (cycled)

__attribute__((noinline)) void callout() {
  auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (calls == 0) first_frame = frame;
  else if (frame != first_frame) frame_moved = true;
  if (++calls >= stop_after) recomp_stop();
  PC = &recs[route[static_cast<size_t>(calls) % route.size()]];
  recomp_jump_to_native();
}

// Code at offset 0: call out; ud2 (a plain return from the call out would fault).
void build_code() {
  buf->begin();
  emit_mov_reg64_imm64(0, reinterpret_cast<uint64_t>(&callout));
  emit_call_out(0);
  emit_ud2();
  block.code = buf->data();
}

int start_returns;

// Runs the code until `n` call outs, continuing after call k at the record route[k % size].
void run(int n, std::vector<int> r) {
  calls = 0;
  stop_after = n;
  frame_moved = false;
  route = std::move(r);
  EXPECT_TRUE(recomp_start(buf->data()));
  start_returns++;
}

class RecompRuntime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_core = &params;
    buf = new x64_test::CodeBuffer;
    recs.assign(1100, CoreInstrRecord{});
    for (size_t i = 0; i < recs.size(); i++) {
      recs[i].addr = 0x80000000u + 4 * i;
      recs[i].native_offset = 0;
    }
    current_block = &block;
    build_code();
  }
};

TEST_F(RecompRuntime, RedirectedCallsKeepTheStack) {
  int before = start_returns;
  run(100000, {0});
  EXPECT_EQ(start_returns, before + 1);
  EXPECT_EQ(calls, 100000);
  EXPECT_FALSE(frame_moved);
  void* stub = recs[0].native_stub;
  EXPECT_NE(stub, nullptr);
  // Unchanged map: the same stub every time.
  run(10, {0});
  EXPECT_EQ(recs[0].native_stub, stub);
}

TEST_F(RecompRuntime, StopReturnsOnceAndTheNextRunReusesTheEntry) {
  int before = start_returns;
  run(3, {1});
  EXPECT_EQ(calls, 3);
  run(5, {1});
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(start_returns, before + 2);
}

TEST_F(RecompRuntime, MapChangeBuildsAStubToTheWrapper) {
  CoreInstrRecord& r = recs[2];
  PC = &r;
  void* slot = nullptr;
  recomp_return_slot = &slot;
  recomp_jump_to_native();
  void* plain = r.native_stub;
  r.needs_register_map = 1;
  recomp_jump_to_native();
  EXPECT_NE(r.native_stub, plain);
  EXPECT_EQ(slot, r.native_stub);
  const auto* s = static_cast<const uint8_t*>(r.native_stub);
  EXPECT_EQ(s[4], 0x49);  // mov r11, &jump_wrapper
  EXPECT_EQ(s[5], 0xBB);
  uint64_t target;
  std::memcpy(&target, s + 6, 8);
  EXPECT_EQ(target, reinterpret_cast<uint64_t>(&r.jump_wrapper[0]));
  r.needs_register_map = 0;
}

TEST_F(RecompRuntime, StubsSurviveANewArena) {
  void* slot = nullptr;
  recomp_return_slot = &slot;
  uint8_t* arena = recomp_stub_arena_base();
  ASSERT_NE(arena, nullptr);
  // Fill the arena with stubs of fresh records until the next one must go to a new arena.
  size_t k = 10;
  size_t last_old = 0;
  while (recomp_stub_arena_base() == arena) {
    ASSERT_LT(k, recs.size());
    PC = &recs[k];
    recomp_jump_to_native();
    if (recomp_stub_arena_base() == arena) last_old = k;
    k++;
  }
  size_t first_new = k - 1;
  EXPECT_EQ(recs[first_new].native_stub, recomp_stub_arena_base());
  EXPECT_EQ(recomp_stub_arena_used(), 64u);
  // The last stub of the full arena sits in its last slot.
  EXPECT_EQ(static_cast<uint8_t*>(recs[last_old].native_stub), arena + 0x10000 - 64);
  // Run through stubs of both arenas alternately.
  run(20, {static_cast<int>(last_old), static_cast<int>(first_new)});
  EXPECT_EQ(calls, 20);
}

}  // namespace
