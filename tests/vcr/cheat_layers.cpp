// The cheat engine: the conditional chains of cht_execute and the layer stack that movies push.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/vcr/cheats.h"
#include "tests/vcr/cheat_test_util.h"
#include "tests/vcr/vcr_test_util.h"

namespace {

CoreCheat compiled(const char* code, const char* name = "c") {
  CoreCheat c;
  EXPECT_TRUE(cht_compile(code, c)) << code;
  c.name = name;
  return c;
}

class CheatEngineTest : public ::testing::Test {
 protected:
  vcr_test::Rdram rdram;
  vcr_test::LogRecorder logs;
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    std::stack<std::vector<CoreCheat>> s;
    for (cht_get_stack(s); !s.empty(); s.pop()) cht_layer_pop();
    cht_set_list({});
  }
};

TEST_F(CheatEngineTest, ConditionalChains) {
  // 0x100000 holds 1; writes go to 0x200000 (A) and 0x200001 (B).
  struct Case {
    const char* what;
    const char* code;
    uint8_t a, b;
  };
  const Case cases[] = {
      {"false test, test, write: the second test and the write are skipped",
       "D0100000 0002\nD0100000 0001\n80200000 00AA", 0, 0},
      {"true test, false test, write: the write is skipped", "D0100000 0001\nD0100000 0002\n80200000 00AA", 0,
       0},
      {"true, true, write", "D0100000 0001\nD2100000 0002\n80200000 00AA", 0xAA, 0},
      {"false test skips A, B still runs", "D0100000 0002\n80200000 00AA\n80200001 00BB", 0, 0xBB},
      {"a true test lets both run", "D0100000 0001\n80200000 00AA\n80200001 00BB", 0xAA, 0xBB},
      {"a test gates only the first byte of a serial group", "D0100000 0002\n50000201 0011\n80200000 00AA", 0,
       0xBB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill(rdram.words.begin(), rdram.words.end(), 0);
    rdram.byte(0x100000) = 1;
    cht_set_list({compiled(c.code)});
    cht_execute();
    EXPECT_EQ(rdram.byte(0x200000), c.a);
    EXPECT_EQ(rdram.byte(0x200001), c.b);
  }
}

TEST_F(CheatEngineTest, EachCheatStartsAnewAndInactiveOnesDoNothing) {
  auto gate = compiled("D0100000 0002\n80200000 00AA");  // fails: its write is skipped
  auto next = compiled("80200001 00BB");                 // a failed test does not reach into the next cheat
  auto off = compiled("80200002 00CC");
  off.active = false;
  CoreCheat empty;
  cht_set_list({gate, empty, next, off});
  cht_execute();
  EXPECT_EQ(rdram.byte(0x200000), 0);
  EXPECT_EQ(rdram.byte(0x200001), 0xBB);
  EXPECT_EQ(rdram.byte(0x200002), 0);
}

TEST_F(CheatEngineTest, LayersHideTheBaseList) {
  auto user = compiled("80300000 0001", "user");
  cht_set_list({user});
  cht_execute();
  EXPECT_EQ(rdram.byte(0x300000), 1);

  // A movie without a cheat file pushes an empty layer: the user's cheat stops running.
  rdram.byte(0x300000) = 0;
  cht_layer_push({});
  cht_execute();
  EXPECT_EQ(rdram.byte(0x300000), 0);
  std::vector<CoreCheat> active;
  cht_get_list(active);
  EXPECT_TRUE(active.empty());

  // While a layer is there the base list cannot change.
  cht_set_list({});
  EXPECT_EQ(logs.warn, std::vector<std::string>{"cht_set_list ignored due to cheat stack not being empty"});
  EXPECT_EQ(cht_write_to_string(), "--user\n80300000 0001\n");

  // Only the top layer counts.
  cht_layer_push({compiled("80300001 0002", "movie")});
  std::stack<std::vector<CoreCheat>> stack;
  cht_get_stack(stack);
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_EQ(stack.top().at(0).name, "movie");
  cht_execute();
  EXPECT_EQ(rdram.byte(0x300001), 2);
  EXPECT_EQ(rdram.byte(0x300000), 0);
  EXPECT_EQ(logs.info.back(), "cht_layer_push pushing 1 cheats");

  cht_layer_pop();
  cht_layer_pop();
  cht_layer_pop();  // nothing left: does nothing
  cht_get_stack(stack);
  EXPECT_TRUE(stack.empty());
  cht_execute();
  EXPECT_EQ(rdram.byte(0x300000), 1);

  // After playback the base list can be changed again.
  cht_set_list({});
  cht_get_list(active);
  EXPECT_TRUE(active.empty());
  EXPECT_EQ(logs.warn.size(), 1u);
}

TEST_F(CheatEngineTest, PushedLayerIsACopy) {
  std::vector<CoreCheat> list = {compiled("80300000 0005")};
  cht_layer_push(list);
  list[0].active = false;
  list.push_back(compiled("80300001 0006"));
  cht_execute();
  EXPECT_EQ(rdram.byte(0x300000), 5);
  EXPECT_EQ(rdram.byte(0x300001), 0);
}

TEST_F(CheatEngineTest, LockIsReentrant) {
  // An operation that calls back into the engine (as a front-end callback could) must not deadlock.
  CoreCheat c;
  size_t seen = 99;
  c.instructions.push_back({[&] {
                              std::vector<CoreCheat> l;
                              cht_get_list(l);
                              seen = l.size();
                              return true;
                            },
                            false});
  cht_set_list({c});
  cht_execute();
  EXPECT_EQ(seen, 1u);
}

TEST_F(CheatEngineTest, ExecuteRacesWithLayerChanges) {
  auto a = compiled("80300000 0001");
  auto b = compiled("80300000 0002");
  cht_set_list({a});
  std::atomic<bool> done{false};
  std::thread movie([&] {
    for (int i = 0; i < 2000; ++i) {
      cht_layer_push({b});
      cht_layer_pop();
    }
    done = true;
  });
  int runs = 0;
  while (!done || runs < 10) {
    cht_execute();
    ++runs;
  }
  movie.join();
  cht_execute();
  EXPECT_EQ(rdram.byte(0x300000), 1);
}

}  // namespace
