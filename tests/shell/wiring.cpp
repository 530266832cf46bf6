// The core wiring on the real core: every event handler's message and payload, the capture and Lua
// calls around the per-frame events, the services, the plugin host's record, the configuration
// store's and the registry's messages, and a real run of the demo ROM through the wired record.
#include "frontend/core_wiring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <lua.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/actions/action_manager.h"
#include "frontend/dispatcher.h"
#include "frontend/gui_channel.h"
#include "frontend/lua/lua_realm.h"
#include "frontend/lua/lua_realm_manager.h"
#include "frontend/main.h"
#include "frontend/main_context.h"
#include "frontend/messenger.h"
#include "frontend/status_timer.h"
#include "plugins/frontend_services.h"
#include "tests/shell/support/null_plugins.h"
#include "tests/shell/support/presenter_recorder.h"
#include "tests/support/capture_double.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using Messenger::Message;

namespace {

// The overload is picked by the payload's type, and the texts differ between types where plain
// numbers would look alike, so a line in the spy shows the type as well as the value.
std::string text_of(bool v) {
  return v ? "true" : "false";
}
std::string text_of(int32_t v) {
  return std::to_string(v);
}
// The "u" tells an unsigned 64-bit payload from an int32_t one: 77 becomes "77u" here, while 150
// as int32_t stays "150".
std::string text_of(uint64_t v) {
  return std::to_string(v) + "u";
}
// Prints the enumerator's number, so task_playback reads "task 6" in the expected lines below;
// renumbering the enum changes those texts.
std::string text_of(CoreVCRTask v) {
  return "task " + std::to_string(static_cast<int32_t>(v));
}
std::string text_of(CoreSystemType v) {
  return "system " + std::to_string(static_cast<int32_t>(v));
}

// Everything the bus carried while it lived, as "message: payload". Each spy takes exactly one
// payload type: a payload of another type would fail its cast and leave no line.
class BusSpy {
 public:
  // T decides both which payload the subscription accepts and which text_of overload formats it,
  // so a new payload type needs its own overload above.
  template <typename T>
  void on(Message id) {
    keep_.push_back(Messenger::subscribe(id, [this, id](T v) { add(id, text_of(v)); }));
  }
  void on_empty(Message id) {
    keep_.push_back(Messenger::subscribe(id, [this, id] { add(id, "-"); }));
  }
  // The subscribed lambdas hold `this`, so each is unsubscribed before the members they write to
  // are destroyed.
  ~BusSpy() {
    for (auto& u : keep_) u();
  }
  // Returns a copy made under the lock, because the demo run's messages can arrive from another
  // thread while a test reads the list.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // Waits until `line` arrived.
  bool wait_for(const std::string& line, std::chrono::seconds timeout = std::chrono::seconds(120)) {
    // The predicate searches the whole history, not just new arrivals, so a line that came before
    // the call returns true at once. On timeout the result is false.
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout,
                        [&] { return std::find(lines_.begin(), lines_.end(), line) != lines_.end(); });
  }

 private:
  // The id is written as its number, so core_executing_changed with true becomes "2: true". The
  // lock is released before the notify, which lets a woken waiter take the mutex straight away.
  void add(Message id, const std::string& payload) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(fmt::format("{}: {}", static_cast<uint32_t>(id), payload));
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<std::function<void()>> keep_;
};

bool has_prefix(const std::vector<std::string>& calls, const std::string& prefix) {
  for (const auto& c : calls)
    if (c.starts_with(prefix)) return true;
  return false;
}

// u8string() yields char8_t characters in C++20, which do not convert to std::string by
// themselves; copying them one by one keeps the UTF-8 bytes unchanged.
std::string u8(const fs::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

// A script with a function for every event the wiring raises into Lua; each notes the entry point
// that carried it ("LuaRealmManager::call_vi", "LuaRealmManager::call_input 0"), in order. This
// thread is the GUI thread; other threads' events wait until pump runs them.
class LuaSpy {
 public:
  // The order matters: the GUI thread and dispatcher are set up first, then the realm is
  // registered with the manager, then `note` and `at` become globals, and only then does the
  // script run, because it calls `at` while it starts.
  LuaSpy() {
    Main::set_gui_thread();
    // The queue is shared: the dispatcher is built on it, and pump takes from it the calls that
    // wait for this thread.
    channel_ = std::make_shared<QueueChannel>();
    g_main_ctx.dispatcher = std::make_shared<Dispatcher>(channel_);
    dir_ = test_paths::scratch_dir("wiring-lua");
    const auto path = dir_ / "spy.lua";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the realm is given its path. Only key 8 adds its argument to the note, which is
    // why input events read "call_input 0" and the others carry a bare name.
    std::ofstream(path) << "local names = { [7] = 'call_vi', [8] = 'call_input', [14] = 'call_interval',\n"
                           "  [15] = 'call_play_movie', [16] = 'call_stop_movie', [17] = 'call_load_state',\n"
                           "  [18] = 'call_save_state', [19] = 'call_reset', [20] = 'call_seek_completed',\n"
                           "  [21] = 'call_warp_modify_status_changed' }\n"
                           "for key, name in pairs(names) do\n"
                           "  at(key, function(arg)\n"
                           "    note('LuaRealmManager::' .. name .. (key == 8 and (' ' .. arg) or ''))\n"
                           "  end)\n"
                           "end\n";
    realm_ = LuaRealm::create(path, [](const LuaRealm*) {}, [](const LuaRealm*, const std::string&) {});
    // `at` finds its realm through the manager and uses the result directly, so the realm has to
    // be known there before start runs the script.
    LuaRealmManager::get_instance().init_realm(realm_);
    lua_State* L = realm_->state;
    // The spy's address travels as the closure's upvalue, which is how the static note function
    // finds its object. The spy must therefore stay at this address while the realm lives.
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &LuaSpy::note, 1);
    lua_setglobal(L, "note");
    lua_register(L, "at", &LuaSpy::at);
    // A script that fails to start is reported here as a test failure with its error text;
    // otherwise the tests that expect no Lua call would pass with nothing registered.
    const auto error = realm_->start(true);
    EXPECT_FALSE(error) << *error;
  }
  // The realm stops while the dispatcher is still in place; the global pointer is released only
  // afterwards.
  ~LuaSpy() {
    realm_->stop();
    g_main_ctx.dispatcher.reset();
  }
  // Drops the notes only. The script's registrations stay, so one spy can serve several rounds of
  // a test.
  void restart() { events_.clear(); }
  // The Lua events noted since the spy started or restarted.
  const std::vector<std::string>& calls() const { return events_; }
  // Compares the whole text, so an input event must be asked for with its controller number, as in
  // "LuaRealmManager::call_input 0".
  bool saw(const std::string& event) const {
    return std::find(events_.begin(), events_.end(), event) != events_.end();
  }
  // Runs the queued calls on the calling thread, for at most about `timeout`. Tests that wait for
  // work on other threads call it in a loop with a short timeout and recheck their condition in
  // between.
  void pump(std::chrono::milliseconds timeout) {
    channel_->pump_for([](intptr_t l) { g_main_ctx.dispatcher->execute(l); }, timeout);
  }

 private:
  static int note(lua_State* L) {
    auto* self = static_cast<LuaSpy*>(lua_touserdata(L, lua_upvalueindex(1)));
    self->events_.emplace_back(luaL_checkstring(L, 1));
    return 0;
  }
  // The script calls at(key, fn). Once the key is read and removed, the function is the only
  // argument left on the stack for register_function.
  static int at(lua_State* L) {
    const auto key = static_cast<LuaRealmManager::callback_key>(luaL_checkinteger(L, 1));
    lua_remove(L, 1);
    LuaRealmManager::get_instance().find_realm(L)->register_function(L, key);
    return 0;
  }

  std::shared_ptr<QueueChannel> channel_;
  fs::path dir_;
  std::shared_ptr<LuaRealm> realm_;
  std::vector<std::string> events_;
};

class Wiring : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share one core and the global records. A test that
  // changes a shared setting can affect those after it. The null plugins are selected before
  // init_core.
  static void SetUpTestSuite() {
    select_null_plugins();
    ASSERT_EQ(init_core(), CoreResult::res_ok);
  }
  // The flag is lowered on both sides of a test, so one that ends early while capturing does not
  // hand that state to the next.
  void SetUp() override { CaptureDouble::set_capturing(false); }
  void TearDown() override { CaptureDouble::set_capturing(false); }
  // Tests raise events by calling the handlers in the record directly, which runs them on the
  // test's own thread without an emulation running.
  CoreCallbacks& cb() { return g_core_params.callbacks; }
};

TEST_F(Wiring, InitCoreBindsTheRecordAndCreatesTheCore) {
  // Addresses are compared here, not contents: a copy of the configuration with equal values would
  // fail, since later changes to g_config would not reach the core through it.
  EXPECT_EQ(g_core_params.config, &g_config);
  ASSERT_NE(g_main_ctx.core, nullptr);
  EXPECT_TRUE(g_main_ctx.core->vr_start_rom);
  // The plugin host's record points at the same records.
  EXPECT_EQ(plugins_frontend().core_params, &g_core_params);
  EXPECT_EQ(plugins_frontend().core_ctx, g_main_ctx.core);
}

TEST_F(Wiring, StateEventsBroadcastTheirMessageWithItsPayloadType) {
  LuaSpy lua;
  BusSpy spy;
  // Each subscription names the payload type the handler has to send. With a different type the
  // case below would see an empty list instead of its line.
  spy.on<bool>(Message::core_executing_changed);
  spy.on<bool>(Message::emu_paused_changed);
  spy.on<bool>(Message::emu_launched_changed);
  spy.on<bool>(Message::emu_starting_changed);
  spy.on_empty(Message::emu_stopping);
  spy.on_empty(Message::reset_completed);
  spy.on<int32_t>(Message::speed_modifier_changed);
  spy.on<bool>(Message::warp_modify_status_changed);
  spy.on<int32_t>(Message::current_sample_changed);
  spy.on<CoreVCRTask>(Message::task_changed);
  spy.on<uint64_t>(Message::rerecords_changed);
  spy.on_empty(Message::unfreeze_completed);
  spy.on<uint64_t>(Message::seek_savestate_changed);
  spy.on<bool>(Message::readonly_changed);
  spy.on<CoreSystemType>(Message::dacrate_changed);
  spy.on_empty(Message::lag_limit_exceeded);
  spy.on_empty(Message::seek_status_changed);

  // `handler` only names the case in a failure text; `line` is the complete text the spy must hold
  // after `raise`.
  struct Case {
    const char* handler;
    std::function<void()> raise;
    std::string line;
  };
  // Each line is the message's number and its payload. Some values are chosen to expose a narrowed
  // or converted payload: 1ull << 40 is 1099511627776, which does not fit in 32 bits, and -1 would
  // show a lost sign.
  const std::vector<Case> cases = {
      {"core_executing_changed", [&] { cb().core_executing_changed(true); }, "2: true"},
      {"emu_paused_changed", [&] { cb().emu_paused_changed(false); }, "4: false"},
      {"emu_launched_changed", [&] { cb().emu_launched_changed(true); }, "1: true"},
      {"emu_starting_changed", [&] { cb().emu_starting_changed(true); }, "29: true"},
      {"emu_stopping", [&] { cb().emu_stopping(); }, "3: -"},
      {"reset_completed", [&] { cb().reset_completed(); }, "18: -"},
      {"speed_modifier_changed", [&] { cb().speed_modifier_changed(150); }, "27: 150"},
      {"warp_modify_status_changed", [&] { cb().warp_modify_status_changed(true); }, "14: true"},
      {"current_sample_changed", [&] { cb().current_sample_changed(-1); }, "12: -1"},
      {"task_changed", [&] { cb().task_changed(CoreVCRTask::task_playback); }, "11: task 6"},
      {"rerecords_changed", [&] { cb().rerecords_changed(1ull << 40); }, "22: 1099511627776u"},
      {"unfreeze_completed", [&] { cb().unfreeze_completed(); }, "13: -"},
      {"seek_savestate_changed", [&] { cb().seek_savestate_changed(77); }, "15: 77u"},
      {"readonly_changed", [&] { cb().readonly_changed(true); }, "10: true"},
      {"dacrate_changed", [&] { cb().dacrate_changed(CoreSystemType::PAL); }, "30: system 1"},
      {"lag_limit_exceeded", [&] { cb().lag_limit_exceeded(); }, "28: -"},
      {"seek_status_changed", [&] { cb().seek_status_changed(); }, "26: -"},
  };
  for (const auto& c : cases) {
    // Cleared before each case and then compared as a whole list, so a second message among the
    // subscribed ones fails the case just as a missing one does.
    spy.clear();
    c.raise();
    EXPECT_EQ(spy.lines(), std::vector<std::string>{c.line}) << c.handler;
  }
  // None of them calls Lua or the capture itself.
  EXPECT_FALSE(has_prefix(lua.calls(), "LuaRealmManager::"));
}

TEST_F(Wiring, SeekCompletedIsOneMessageAndNoDirectLuaCall) {
  LuaSpy lua;
  BusSpy spy;
  // The script also has a function for key 20, call_seek_completed, so a direct call from the
  // handler would leave a note and fail the last check.
  spy.on_empty(Message::seek_completed);
  cb().seek_completed();
  EXPECT_EQ(spy.lines(), std::vector<std::string>{"25: -"});
  EXPECT_FALSE(has_prefix(lua.calls(), "LuaRealmManager::call_seek_completed"));
}

TEST_F(Wiring, PerFrameEventsCallLuaThenTheCaptureOnlyWhileCapturing) {
  LuaSpy lua;
  CaptureDouble::Scope capture;
  CoreButtons sample{};
  sample.value = 0x12340080;
  // Four events give four Lua notes, but not one each: vi accounts for the first call_interval and
  // for call_vi, input for call_input 0, ai_len_changed for none, and interval for the last
  // call_interval.
  const auto raise = [&] {
    cb().vi(false);
    cb().input(&sample, 0);
    cb().ai_len_changed();
    cb().interval();
  };
  raise();
  EXPECT_EQ(lua.calls(),
            (std::vector<std::string>{"LuaRealmManager::call_interval", "LuaRealmManager::call_vi",
                                      "LuaRealmManager::call_input 0", "LuaRealmManager::call_interval"}));

  // The same events with no capture running must leave the capture double untouched.
  EXPECT_EQ(CaptureDouble::calls(), std::vector<std::string>{});

  // While capturing the VI is counted and the poll writes its frame; an empty AI buffer adds nothing.
  lua.restart();
  ASSERT_TRUE(CaptureDouble::start_now());
  // Drops whatever starting the capture recorded, so the list compared below holds only what the
  // four events caused.
  CaptureDouble::clear();
  // A value left in the register could make ai_len_changed add audio to the capture and break the
  // exact comparison below. The write is skipped when there is no core or no register block.
  if (g_main_ctx.core && g_main_ctx.core->ai_register) g_main_ctx.core->ai_register[1] = 0;
  raise();
  EXPECT_EQ(lua.calls(),
            (std::vector<std::string>{"LuaRealmManager::call_interval", "LuaRealmManager::call_vi",
                                      "LuaRealmManager::call_input 0", "LuaRealmManager::call_interval"}));
  EXPECT_EQ(CaptureDouble::calls(), std::vector<std::string>{"video"});
  EXPECT_EQ(CaptureManager::get_frame_count(), 1u);
}

TEST_F(Wiring, InputStoresTheSampleOfItsController) {
  // The samples are global and outlive a test, so they are zeroed first; otherwise values from an
  // earlier test could pass for stored ones.
  for (auto& v : g_last_input) v = 0;
  // Four different values, one of them with all 32 bits set, so both a swapped controller and a
  // lost bit show up.
  const uint32_t values[] = {0x00000001, 0x7F80C000, 0xFFFFFFFF, 0x00102030};
  for (int32_t c = 0; c < 4; ++c) {
    CoreButtons s{};
    s.value = values[c];
    cb().input(&s, c);
  }
  // Checked only after all four writes, so a sample that landed in another controller's slot would
  // be noticed too.
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(g_last_input[c].load(), values[c]) << c;
  // A channel outside the four controllers changes nothing.
  CoreButtons s{};
  s.value = 0xABCDEF01;
  // 4 and -1 lie just outside the valid range 0 to 3 on either side. The value sent matches none
  // of the four stored ones, so a stray write would be visible in the loop below.
  cb().input(&s, 4);
  cb().input(&s, -1);
  for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(g_last_input[c].load(), values[c]) << c;
}

TEST_F(Wiring, MovieEndStopsTheCaptureOnlyWhenAskedAndCapturing) {
  // `stops` is the expected outcome for one combination of setting, capture state and kind of
  // movie end.
  struct Case {
    bool stop_at_end, capturing, loop;
    bool stops;
  };
  // The capture stops exactly when stop_at_end and capturing are both true, whether the movie ends
  // or loops. The third row (true, true, no loop) and the fifth (true, true, loop) stop it; the
  // other four do not.
  const Case cases[] = {
      {false, true, false, false}, {true, false, false, false}, {true, true, false, true},
      {false, true, true, false},  {true, true, true, true},    {true, false, true, false},
  };
  LuaSpy lua;
  CaptureDouble::Scope capture;
  for (const auto& c : cases) {
    lua.restart();
    g_config.stop_capture_at_movie_end = c.stop_at_end;
    if (c.capturing) {
      ASSERT_TRUE(CaptureDouble::start_now());
    } else {
      // A case can leave the capture running: the first one does, as it does not ask for a stop,
      // and the second needs it off.
      ASSERT_TRUE(CaptureManager::stop_capture_impl());
    }
    // Preparing a case may itself stop a capture. Clearing here means a "stop" found below was
    // caused by the handler.
    CaptureDouble::clear();
    if (c.loop) {
      cb().loop_movie();
    } else {
      cb().stop_movie();
    }
    std::vector<std::string> expected;
    // Only stop_movie tells the script; a looping movie is expected to leave no Lua note at all.
    if (!c.loop) expected.push_back("LuaRealmManager::call_stop_movie");
    EXPECT_EQ(lua.calls(), expected) << c.stop_at_end << c.capturing << c.loop;
    // The stop runs as a job, which frees the Hybrid read's resources on this (the GUI) thread.
    if (c.stops) {
      // Blocking here would keep the stop job from finishing, as part of it waits for this thread.
      // The loop therefore pumps in 10 ms slices until the capture ends or 30 seconds have passed.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (CaptureManager::is_capturing() && std::chrono::steady_clock::now() < end)
        lua.pump(std::chrono::milliseconds(10));
      EXPECT_FALSE(CaptureManager::is_capturing());
    }
    // An expected stop gets up to a second to be recorded. When none is expected, the whole 300 ms
    // is waited out, because a late stop can only be ruled out by waiting.
    EXPECT_EQ(CaptureDouble::wait_for("stop", std::chrono::milliseconds(c.stops ? 1000 : 300)), c.stops)
        << c.stop_at_end << c.capturing << c.loop;
  }
  // g_config is shared by the suite, so the setting is switched off again for the tests that
  // follow.
  g_config.stop_capture_at_movie_end = 0;
}

TEST_F(Wiring, OtherEventsReachLuaThePluginsAndTheStatusFlag) {
  LuaSpy lua;
  // Lowered first, so that frame() must be what raises it.
  g_statusbar_dirty = false;
  cb().frame();
  EXPECT_TRUE(g_statusbar_dirty.load());
  cb().play_movie();
  cb().save_state();
  cb().load_state();
  cb().reset();
  cb().emu_starting();
  cb().emu_stopped();
  // emu_starting and emu_stopped are raised last and add nothing: the exact list ends with
  // call_reset.
  EXPECT_EQ(lua.calls(),
            (std::vector<std::string>{"LuaRealmManager::call_play_movie", "LuaRealmManager::call_save_state",
                                      "LuaRealmManager::call_load_state", "LuaRealmManager::call_reset"}));
}

TEST_F(Wiring, ServicesGoToTheirFrontEndImplementations) {
  const fs::path saves = test_paths::scratch_dir("shell-wiring-saves");
  // The service and the store are asked after this change, so both must give the new directory,
  // with card.vhd directly inside it.
  g_config.saves_directory = u8(saves);
  EXPECT_EQ(g_core_params.get_saves_directory(), ConfigStore::get_saves_directory());
  EXPECT_EQ(g_core_params.get_summercart_path(), ConfigStore::get_saves_directory() / "card.vhd");
  EXPECT_TRUE(g_core_params.get_summercart_directory().empty());
  EXPECT_TRUE(g_core_params.load_plugins());

  // Tasks run on a worker, every one of them (no key de-duplication).
  std::mutex m;
  std::condition_variable cv;
  int ran = 0;
  std::thread::id where;
  // The same function object is submitted twice; if the second submission were merged with the
  // first, `ran` would stay at 1 and the wait below would time out. It notifies while holding the
  // lock, so the test cannot see ran == 2 and leave, destroying cv, before the notify is made.
  const std::function<void()> task = [&] {
    std::lock_guard lock(m);
    ++ran;
    where = std::this_thread::get_id();
    cv.notify_all();
  };
  g_core_params.submit_task(task);
  g_core_params.submit_task(task);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return ran == 2; }));
    EXPECT_NE(where, std::this_thread::get_id());
  }

  shell_test::PresenterRecorder rec;
  // Answers by the number of choices: the three-way question gets index 2, which must come back as
  // 2u, and the ask dialog gets index 0, which must come back as true.
  rec.script([](const shell_test::AskedQuestion& q) {
    return FrontendService::Answer{q.choices.size() == 3 ? 2 : 0, false};
  });
  EXPECT_EQ(g_core_params.show_multiple_choice_dialog("CORE_DLG_VCR_ROM_NAME_WARNING", {"a", "b", "c"},
                                                      "Which?", "Movie", CoreMessageTone::Warning),
            2u);
  EXPECT_TRUE(g_core_params.show_ask_dialog("CORE_DLG_ST_HASH_MISMATCH", "Load?", nullptr, true));
  g_core_params.show_dialog("Broken", nullptr, CoreMessageTone::Error);
  const auto qs = rec.questions();
  // Two questions and one box: show_dialog asks nothing, so it has to arrive in the other list.
  ASSERT_EQ(qs.size(), 2u);
  EXPECT_EQ(qs[0].id, "CORE_DLG_VCR_ROM_NAME_WARNING");
  EXPECT_EQ(qs[0].title, std::optional<std::string>("Movie"));
  EXPECT_EQ(qs[1].text, "Load?");
  EXPECT_EQ(qs[1].tone, CoreMessageTone::Warning);
  // A null title must arrive as no title, not as an empty text.
  EXPECT_FALSE(qs[1].title.has_value());
  const auto boxes = rec.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Broken");
  EXPECT_FALSE(boxes[0].title.has_value());
  g_core_params.show_statusbar("Hello");
  EXPECT_EQ(rec.statusbar(), std::vector<std::string>{"Hello"});

  // The savestate report: a slot file goes to the status bar.
  CoreSTCallbackInfo info{};
  info.result = CoreResult::res_ok;
  info.job = CoreSTJob::Save;
  info.medium = CoreSTMedium::Path;
  // The slot in the file name counts from 0 and the one shown to the user from 1: ".st0" is
  // reported as "Saved slot 1".
  info.path = saves / "GAME USA.st0";
  g_core_params.st_pre_callback(info, {});
  EXPECT_EQ(rec.statusbar(), (std::vector<std::string>{"Hello", "Saved slot 1"}));
}

TEST_F(Wiring, PluginHostRecordReachesTheShell) {
  const FrontendServices& s = plugins_frontend();
  // Without a main window the call runs where it is made.
  bool ran = false;
  // The flag is checked right after the call with no pumping, so a call that was merely queued
  // would fail.
  s.invoke_on_gui([&] { ran = true; });
  EXPECT_TRUE(ran);
  // The host's stop handler hears message 3, which the core's emu_stopping handler broadcasts.
  int stops = 0;
  // The subscription hands back a function that ends it. The event is raised once before and once
  // after that call, so a count of 1 shows that both subscribing and unsubscribing work.
  auto unsubscribe = s.subscribe_emu_stopping([&] { ++stops; });
  cb().emu_stopping();
  unsubscribe();
  cb().emu_stopping();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(s.main_window(), 0u);
}

TEST_F(Wiring, StoreAndRegistryNotificationsBecomeMessages) {
  const fs::path dir = test_paths::scratch_dir("shell-wiring-config");
  // Save and load below use real files, so the store is pointed at a scratch directory before
  // either runs.
  ConfigStore::override_paths(dir / "config.json", dir / "config.ini");
  CoreWiring::connect_store_and_registry();
  std::vector<std::string> seen;
  Config* sanitized = nullptr;
  // The handlers refer to local variables, so the returned functions are kept and must all run
  // before the test returns.
  std::vector<std::function<void()>> keep = {
      Messenger::subscribe(Message::config_saving, [&] { seen.push_back("19"); }),
      Messenger::subscribe(Message::config_sanitize,
                           [&](Config& c) {
                             seen.push_back("21");
                             sanitized = &c;
                           }),
      Messenger::subscribe(Message::config_changed, [&] { seen.push_back("20"); }),
      Messenger::subscribe(Message::action_registry_changed, [&] { seen.push_back("32"); }),
  };
  ASSERT_TRUE(ConfigStore::save());
  // Saving announces itself and then has the settings sanitized; loading sanitizes first and then
  // reports the change. A save sends no 20 and a load sends no 19.
  EXPECT_EQ(seen, (std::vector<std::string>{"19", "21"}));
  // The message carries a reference to the live configuration, so what a subscriber corrects takes
  // effect in g_config itself and not in a copy.
  EXPECT_EQ(sanitized, &g_config);
  seen.clear();
  ConfigStore::load();
  EXPECT_EQ(seen, (std::vector<std::string>{"21", "20"}));
  seen.clear();
  EXPECT_TRUE(ActionManager::add({.path = "Quillon > Test > Wiring"}));
  EXPECT_EQ(seen, std::vector<std::string>{"32"});
  for (auto& u : keep) u();
  ConfigStore::override_paths({}, {});
}

// What the store must tell about the settings' files (here: config.json unreadable and no backup name
// free, so the settings go elsewhere) reaches the user as a message box.
TEST_F(Wiring, StoreProblemsBecomeAMessageBox) {
  const fs::path dir = test_paths::scratch_dir("shell-wiring-config-held");
  ConfigStore::override_paths(dir / "config.json", dir / "config.ini");
  CoreWiring::connect_store_and_registry();
  // Not valid JSON, so the load has to deal with a file it cannot read.
  std::ofstream(dir / "config.json") << "{broken";
  std::ofstream(dir / "config.json.bak") << "taken";
  // Together with config.json.bak this takes 1000 names, up to config.json.bak.999. Each temporary
  // stream closes at once, so the loop does not pile up open files.
  for (int n = 1; n < 1000; ++n) std::ofstream(dir / ("config.json.bak." + std::to_string(n))) << "taken";
  // Created before the load, so that the box it raises is recorded.
  shell_test::PresenterRecorder rec;
  ConfigStore::load();
  const auto boxes = rec.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, std::optional<std::string>("Settings"));
  EXPECT_EQ(boxes[0].tone, CoreMessageTone::Warning);
  // The text has to name the file the settings go to instead, so the user can find it.
  EXPECT_NE(boxes[0].text.find("config.json.new"), std::string::npos) << boxes[0].text;
  ConfigStore::override_paths({}, {});
}

TEST(DefaultSilentChoices, AreTheFrontEndsTenDialogsOfTheStore) {
  const auto choices = Main::get_default_silent_choices();
  // The count is fixed on purpose: adding or removing a default answer has to be matched here.
  EXPECT_EQ(choices.size(), 10u);
  for (const auto& [id, answer] : choices) EXPECT_TRUE(id.starts_with("VIEW_DLG_")) << id;
  // at() throws when the id is missing, so a lost entry also fails the test.
  EXPECT_EQ(choices.at("VIEW_DLG_UPDATE_DIALOG"), 3u);
  EXPECT_EQ(choices.at("VIEW_DLG_ABOUT"), 1u);
  EXPECT_FALSE(choices.contains("VIEW_DLG_CONFIRM_SETTINGS_DISCARD"));
}

// The demo ROM on the real core through the wired record: the plugins' stand-ins "load", the engine
// runs, the controller polls reach the input handler, and the state events arrive on the bus.
TEST_F(Wiring, DemoRomRunsThroughTheWiredRecord) {
  const fs::path saves = test_paths::scratch_dir("shell-wiring-run");
  g_config.saves_directory = u8(saves);
  g_config.core.core_type = 1;
  // Subscribed before the start, so the earliest state messages are in the history.
  BusSpy spy;
  spy.on<bool>(Message::emu_starting_changed);
  spy.on<bool>(Message::emu_launched_changed);
  spy.on<bool>(Message::core_executing_changed);
  spy.on_empty(Message::emu_stopping);
  // A marker for "no poll yet": a slot that still holds it was not written by the input handler.
  for (auto& v : g_last_input) v = 0xDEADBEEF;

  CoreCtx& core = *g_main_ctx.core;
  // The script and its dispatcher are in place before the emulation thread that reads them starts.
  LuaSpy lua;
  // Starting runs on another thread because this one must keep pumping: calls queued for the GUI
  // thread run nowhere else.
  auto starting = std::async(std::launch::async,
                             [&] { return core.vr_start_rom(test_paths::data_dir() / "roms" / "demo.z64"); });
  // A zero wait only asks whether the result is there. With launch::async the status cannot be
  // `deferred`, so the loop ends once the start returns.
  while (starting.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    lua.pump(std::chrono::milliseconds(5));
  ASSERT_EQ(starting.get(), CoreResult::res_ok);
  ASSERT_TRUE(spy.wait_for("1: true"));
  // The ROM polls controller 1 every frame: the handler keeps the sample the core used, and the
  // script hears of the polls on this (the GUI) thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Both conditions are needed, as the stored sample and the script's note can arrive at different
  // times. After the deadline the loop simply ends and the checks below report what is missing.
  while ((g_last_input[0].load() == 0xDEADBEEF || !lua.saw("LuaRealmManager::call_input 0")) &&
         std::chrono::steady_clock::now() < deadline)
    lua.pump(std::chrono::milliseconds(5));
  EXPECT_NE(g_last_input[0].load(), 0xDEADBEEF);
  // The second controller's slot keeps the marker, which shows that polls of the first do not
  // spill over.
  EXPECT_EQ(g_last_input[1].load(), 0xDEADBEEF);
  EXPECT_TRUE(lua.saw("LuaRealmManager::call_input 0"));
  auto closing = std::async(std::launch::async, [&] { return core.vr_close_rom(true); });
  while (closing.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    lua.pump(std::chrono::milliseconds(5));
  const CoreResult closed = closing.get();
  EXPECT_EQ(closed, CoreResult::res_ok);
  ASSERT_TRUE(spy.wait_for("1: false"));

  const auto lines = spy.lines();
  const std::vector<std::string> expected = {"29: true", "2: true", "3: -", "2: false", "1: false"};
  // In this order, with "1: true" and "29: false" between the start and the executing engine.
  size_t at = 0;
  // Matches `expected` as a subsequence: `at` moves on only when the next wanted line appears, and
  // other lines are passed over. With "29: true", "1: true", "2: true" it goes 1, 1, 2; all five
  // found in order leave it at 5.
  for (const auto& l : lines)
    if (at < expected.size() && l == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << fmt::format("{}", fmt::join(lines, ", "));
}

}  // namespace
