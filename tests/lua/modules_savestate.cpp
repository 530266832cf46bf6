// The savestate module over a recording core: what each call asks of the core, the callback's
// arguments on the GUI thread, the refused jobs and slots, and the silence towards a stopped script.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>

#include "tests/lua/support/fake_core.h"

using namespace lua_test;

namespace {

// Runs savestate scripts against a fake core whose file and memory hooks note each request in
// `asked` and complete it at once with a result and bytes. The completion reaches the script's
// callback only when the GUI queue is pumped, so a test runs a script, pumps until the global
// `done` has counted the callbacks, and then reads what they stored in other globals. `launched`
// switches completions between success and refusal, and `waits` is back at zero once no request
// holds the core's wait counter.
struct Asked {
  std::string medium;  // the path's file name, or "memory:<bytes>"
  CoreSTJob job;
  bool ignore_warnings;
};

struct LuaSavestateTest : FakeCoreHost {
  std::mutex m;
  std::vector<Asked> asked;
  std::atomic<int> waits{0};
  bool launched = true;
  CoreROMHeader header{};

  void SetUp() override {
    FakeCoreHost::SetUp();
    std::memcpy(header.name, "QUILLON DEMO", 12);
    ctx.vr_get_launched = [this] { return launched; };
    ctx.vr_get_rom_header = [this] { return &header; };
    ctx.vr_country_code_to_country_name = [](uint16_t) { return std::string("USA"); };
    ctx.vr_wait_increment = [this] { ++waits; };
    ctx.vr_wait_decrement = [this] { --waits; };
    // A saved state is the bytes "ST\0ATE"; a load hands back nothing. Without a ROM: refused.
    auto complete = [this](CoreSTJob job, CoreSTMedium medium, const CoreSTCallback& cb) {
      CoreSTCallbackInfo info{};
      info.job = job;
      info.medium = medium;
      info.result = launched ? CoreResult::res_ok : CoreResult::st_core_not_launched;
      // The zero in the middle shows up any step that treats the state as a C string: it would end
      // after "ST".
      const std::vector<uint8_t> state = {'S', 'T', 0, 'A', 'T', 'E'};
      cb(info, launched && job == CoreSTJob::Save ? state : std::vector<uint8_t>{});
    };
    ctx.st_do_file = [this, complete](const std::filesystem::path& p, CoreSTJob job, const CoreSTCallback& cb,
                                      bool ignore) {
      {
        // The lock ends with this block, before `complete` runs the callback, so a callback that
        // makes another request cannot deadlock on `m`.
        std::lock_guard l(m);
        asked.push_back({p.filename().string(), job, ignore});
      }
      complete(job, CoreSTMedium::Path, cb);
      return true;
    };
    ctx.st_do_memory = [this, complete](const std::vector<uint8_t>& b, CoreSTJob job, const CoreSTCallback& cb,
                                        bool ignore) {
      {
        std::lock_guard l(m);
        asked.push_back({"memory:" + std::string(b.begin(), b.end()), job, ignore});
      }
      complete(job, CoreSTMedium::Memory, cb);
      return true;
    };
  }

  // A request's worker leaves the core's wait counter after it delivered the completion: the fake
  // core must outlive that last call.
  void TearDown() override {
    // Bounded at 5000 sleeps of 1 ms, so a missing decrement delays the teardown by some seconds
    // instead of hanging it.
    for (int i = 0; i < 5000 && waits.load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    FakeCoreHost::TearDown();
  }

  // Pumps the GUI queue until the script's global `done` reaches `n`.
  void pump_until_done(const Script& s, lua_Integer n) {
    for (int i = 0; i < 2000 && global_int(s, "done") < n; ++i)
      channel->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, std::chrono::milliseconds(5));
    // Equality also catches a callback that ran twice. A failed ASSERT leaves only this helper, so
    // the calling test goes on.
    ASSERT_EQ(global_int(s, "done"), n);
  }
};

// Four callbacks count in `done`: the memory save, the load nested in it, slot 1 and slot 10. The
// file request's callback raises instead of counting, hence the extra pumping after the fourth.
TEST_F(LuaSavestateTest, SavesAndLoadsReachTheCoreAndTheCallback) {
  auto s = run(
      "done = 0 results = {}\n"
      "savestate.do_memory(nil, 'save', function(r, d) saved = d results[#results + 1] = r done = done + 1\n"
      "  savestate.do_memory(saved, 'load', function(r, d) loaded = d done = done + 1 end, true)\n"
      "end)\n"
      "savestate.do_slot(1, 'save', function(r) done = done + 1 end)\n"
      "savestate.do_slot(10, 'load', function(r) done = done + 1 end)\n"
      "savestate.do_file('x/a.st', 'load', function(r) error('ignored') end)\n"
      "returned = done\n");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_EQ(global_int(s, "returned"), 0) << "a callback ran before its call returned";
  pump_until_done(s, 4);
  // Let the failing callback's completion land too.
  for (int i = 0; i < 50; ++i)
    channel->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, std::chrono::milliseconds(2));
  lua_getglobal(s.realm->state, "saved");
  size_t len = 0;
  const char* saved = lua_tolstring(s.realm->state, -1, &len);
  // The explicit length 6 is needed because the literal holds a zero byte, where the one-argument
  // constructor would stop.
  EXPECT_EQ(std::string(saved ? saved : "", len), std::string("ST\0ATE", 6)) << "the data keeps its zero bytes";
  lua_pop(s.realm->state, 1);
  EXPECT_EQ(global_string(s, "loaded"), "");
  EXPECT_FALSE(s.realm->is_stopped()) << "an error in a callback stopped the script";
  std::lock_guard l(m);
  std::vector<std::string> media;
  for (const auto& a : asked) media.push_back(a.medium + (a.job == CoreSTJob::Save ? " save" : " load"));
  std::sort(media.begin(), media.end());
  // Script slots count from 1 and file suffixes from 0, so slot 1 gives st0 and slot 10 gives st9.
  // The nil buffer leaves nothing after "memory:"; the length 18 is 7 for that prefix, 6 for the
  // state and 5 for " load".
  EXPECT_EQ(media, (std::vector<std::string>{"QUILLON DEMO USA.st0 save", "QUILLON DEMO USA.st9 load", "a.st load",
                                             "memory: save", std::string("memory:ST\0ATE load", 18)}));
  // Just the nested load passed true, and its medium is the one that starts with "memory:ST"; the
  // requests that omit the flag must arrive with false.
  for (const auto& a : asked) EXPECT_EQ(a.ignore_warnings, a.medium.starts_with("memory:ST"));
  EXPECT_EQ(waits, 0);
}

// 'Save' shows that the job is matched by case, 0 and 11 are the first slots outside the range,
// and 1.5 must be refused rather than rounded.
TEST_F(LuaSavestateTest, RefusedArgumentsRequestNothing) {
  auto s = run(
      "local f = function() end\n"
      "raises(function() savestate.do_file('a.st', 'Save', f) end, 'job must be \"save\" or \"load\"', 'Save')\n"
      "raises(function() savestate.do_file('a.st', '', f) end, 'job must be', 'empty job')\n"
      "raises(function() savestate.do_slot(0, 'save', f) end, 'slot must be 1 to 10', 'slot 0')\n"
      "raises(function() savestate.do_slot(11, 'save', f) end, 'slot must be 1 to 10', 'slot 11')\n"
      "raises(function() savestate.do_slot(1.5, 'save', f) end, 'slot must be 1 to 10', 'slot 1.5')\n"
      "raises(function() savestate.do_memory('', 'save', 5) end, 'Expected a function at argument 3', 'callback')\n");
  expect_clean(s);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(waits, 0);
}

TEST_F(LuaSavestateTest, WithoutARomTheCallbackHears26AfterTheCall) {
  // From here the fake answers with st_core_not_launched and no bytes, which the script must see
  // as 26 and an empty string, not nil.
  launched = false;
  auto s = run(
      "done = 0\n"
      "savestate.do_slot(2, 'save', function(r, d) r1, d1 = r, d done = done + 1 end)\n"
      "savestate.do_memory(nil, 'save', function(r, d) r2, d2 = r, d done = done + 1 end)\n"
      "returned = done\n");
  ASSERT_FALSE(s.error) << *s.error;
  EXPECT_EQ(global_int(s, "returned"), 0);
  pump_until_done(s, 2);
  EXPECT_EQ(global_int(s, "r1"), 26);
  EXPECT_EQ(global_string(s, "d1"), "");
  EXPECT_EQ(global_int(s, "r2"), 26);
  EXPECT_EQ(global_string(s, "d2"), "");
}

TEST_F(LuaSavestateTest, AStoppedScriptGetsNoCallback) {
  // The core holds the completion until the test releases it.
  std::promise<void> release;
  auto released = release.get_future().share();
  ctx.st_do_memory = [released](const std::vector<uint8_t>&, CoreSTJob job, const CoreSTCallback& cb, bool) {
    released.wait();
    CoreSTCallbackInfo info{};
    info.job = job;
    cb(info, {});
    return true;
  };
  auto s = run("savestate.do_memory(nil, 'save', function() called = true end)\n");
  ASSERT_FALSE(s.error) << *s.error;
  // Stops the script while its request is still unanswered, so the completion arrives for a script
  // that is gone.
  s.realm->stop();
  // A new script may get the same state address; it must not hear the old completion either.
  auto next = run("called = false\n");
  release.set_value();
  for (int i = 0; i < 100 && waits != 0; ++i)
    channel->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, std::chrono::milliseconds(5));
  EXPECT_EQ(waits, 0);
  // `called` must still be the boolean false set by the second script; a callback reaching it
  // would have made it true.
  EXPECT_EQ(global_string(next, "called"), "(not a string)");
  lua_getglobal(next.realm->state, "called");
  EXPECT_FALSE(lua_toboolean(next.realm->state, -1));
  lua_pop(next.realm->state, 1);
}

// A request made from a coroutine reaches its callback; nothing of it is left behind.
TEST_F(LuaSavestateTest, ACallbackGivenFromACoroutineIsCalled) {
  // The coroutine stays suspended at its yield, so the callback has to run without the coroutine
  // being resumed.
  auto s =
      run("done = 0\n"
          "local co = coroutine.create(function()\n"
          "  savestate.do_memory(nil, 'save', function(r, d) result = r done = done + 1 end)\n"
          "  coroutine.yield()\n"
          "end)\n"
          "coroutine.resume(co)\n");
  ASSERT_FALSE(s.error) << *s.error;
  pump_until_done(s, 1);
  EXPECT_EQ(global_int(s, "result"), 0);
  EXPECT_EQ(LuaCore::function_ref_count(s.realm->state), 0u) << "the delivered callback is still referenced";
}

}  // namespace
