// The active plugins through a run: loading and reuse, refusals, initiation order and failures,
// the entry points handed to the core, ROM open and close, the audio thread.
#include <chrono>
#include <future>
#include <regex>
#include <set>

#include "plugins/plugin_host.h"
#include "tests/plugins/plugin_test_host.h"

using namespace plugin_test;
namespace fs = std::filesystem;

namespace {

// Takes the four plugin slots through a run, with built-in null plugins and copies of fixture
// libraries whose answers a test sets and whose logs it reads back. A run goes through fixed
// stages: configure the paths, load_plugins, initiate_plugins, start_plugins, stop_plugins; a test
// goes as far along them as it needs. The shared TestHost holds the configuration, the log lines,
// the GUI thread and the core's parameters. Its around_invoke and around_submit hooks sit on the
// hop to the GUI thread and on the submission of jobs, so a test can record or rearrange the work
// there.
const char* const k_null_video = "<builtin>/NoVideo";
const char* const k_null_audio = "<builtin>/NoAudio";
const char* const k_null_input = "<builtin>/NoInput";

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { folder = test_paths::scratch_dir("lifecycle"); }
  // The hooks a test installs capture its locals by reference, and those locals are gone once the
  // test body has returned. Both are cleared before the plugins are released, so that nothing done
  // during the release can run a hook on dead variables.
  void TearDown() override {
    host.around_invoke = nullptr;
    host.around_submit = nullptr;
    PluginUtil::release_plugins();
  }

  // A copy of a fixture library of its own (its own module, its own answers and log).
  fs::path copy_fixture(const char* variant, const std::string& name) {
    // The suffix is taken from the fixture and added to the name as text, so the copy keeps the
    // platform's library extension. Overwriting lets a leftover file of the same name be replaced
    // instead of making the copy throw.
    const fs::path to = folder / (name + fixture_path(variant).extension().string());
    fs::copy_file(fixture_path(variant), to, fs::copy_options::overwrite_existing);
    return to;
  }
  // A copy of the full extended fixture declaring `type`.
  std::unique_ptr<FixtureLibrary> vireo(PluginType type, const std::string& name) {
    // The answers are filled in first and apply() hands them to the library, so a test that
    // changes an answer later calls apply() again before it loads. snprintf cuts a long name to
    // the field and keeps its terminating NUL.
    auto lib = std::make_unique<FixtureLibrary>(copy_fixture("vireo_full", name));
    lib->answers.vireo_type = uint8_t(type);
    std::snprintf(lib->answers.vireo_name, sizeof lib->answers.vireo_name, "Fixture %s", name.c_str());
    lib->apply();
    return lib;
  }
  // Sets the paths and loads nothing: the change shows at the next load_plugins. An empty RSP path
  // stands for the built-in RSP plugin.
  void configure(const std::string& video, const std::string& audio, const std::string& input,
                 const std::string& rsp) {
    host.config.selected_video_plugin = video;
    host.config.selected_audio_plugin = audio;
    host.config.selected_input_plugin = input;
    host.config.selected_rsp_plugin = rsp;
  }
  // The index is the PluginType value: 0 video, 1 audio, 2 input, 3 RSP. The pointers own nothing
  // and are there for comparing and for reading the plugins now in the slots; after a reload the
  // earlier ones must not be followed.
  std::array<Plugin*, 4> slots() {
    std::array<Plugin*, 4> out{};
    for (size_t i = 0; i < 4; ++i) out[i] = PluginUtil::active_plugin(static_cast<PluginType>(i)).get();
    return out;
  }

  TestHost host;
  fs::path folder;
};

TEST_F(Lifecycle, UnchangedPathsReuseThePluginsAnyChangeReloadsAllFour) {
  configure(k_null_video, k_null_audio, k_null_input, "");
  ASSERT_TRUE(PluginUtil::load_plugins());
  const std::array<Plugin*, 4> first = slots();
  for (Plugin* p : first) ASSERT_NE(p, nullptr);
  EXPECT_EQ(first[3]->name(), "Orvo RSP (built-in)");
  EXPECT_EQ(host.lines(FrontendLogger::View, "Loading RSP plugin: ").size(), 1u);

  ASSERT_TRUE(PluginUtil::load_plugins());
  EXPECT_EQ(slots(), first);
  EXPECT_EQ(host.lines(FrontendLogger::Core, "[Core] Plugins unchanged, reusing...").size(), 1u);
  EXPECT_EQ(host.lines(FrontendLogger::View, "Loading RSP plugin: ").size(), 1u);

  // Only the RSP path changes: all four are created again.
  auto rsp = vireo(PluginType::Rsp, "rsp");
  host.config.selected_rsp_plugin = rsp->path.string();
  ASSERT_TRUE(PluginUtil::load_plugins());
  const std::array<Plugin*, 4> second = slots();
  EXPECT_EQ(host.lines(FrontendLogger::Core, "[Core] Plugins unchanged").size(), 1u);
  // One line from the first load, none from the reuse and one from this reload make two. The count
  // is the proof that video was created anew although its path stayed the same; comparing pointers
  // would not do, since a new object may get the address of a freed one.
  EXPECT_EQ(host.lines(FrontendLogger::View, "[Plugin] Created built-in plugin No Video").size(), 2u);
  EXPECT_EQ(second[3]->path(), rsp->path);
  EXPECT_EQ(second[3]->name(), "Fixture rsp");
}

TEST_F(Lifecycle, APluginInAFolderOutsideTheAnsiCodePageLoadsFromItsUtf8Setting) {
  // Japanese and Greek: outside every single-byte code page, so only UTF-8 text can carry the path.
  const fs::path distant = folder / fs::path(u8"\u30d7\u30e9\u30b0\u30a4\u30f3 \u03a9");
  fs::create_directories(distant);
  const fs::path video = distant / ("video" + fixture_path("vireo_full").extension().string());
  fs::copy_file(fixture_path("vireo_full"), video, fs::copy_options::overwrite_existing);
  FixtureLibrary lib(video);
  lib.answers.vireo_type = uint8_t(PluginType::Video);
  lib.apply();

  const std::string setting = PluginUtil::setting_from_path(video);
  const std::u8string u8 = video.u8string();
  EXPECT_EQ(setting, std::string(u8.begin(), u8.end()));
  EXPECT_EQ(PluginUtil::path_from_setting(setting), video);
  configure(setting, k_null_audio, k_null_input, "");
  ASSERT_TRUE(PluginUtil::load_plugins());
  ASSERT_NE(slots()[0], nullptr);
  EXPECT_EQ(slots()[0]->path(), video);

  // Text that is not UTF-8 was stored in the ANSI code page by an older version: read it so.
  const std::string ansi = "caf\xE9.dll";
  EXPECT_EQ(PluginUtil::path_from_setting(ansi), platform::path_from_ansi(ansi));
  // Ways of not being UTF-8 that a loose check would let through: a lead byte with nothing after
  // it, a three-byte sequence cut after two, an overlong form of the slash, a surrogate (U+D800),
  // and a value above the last code point (U+110000).
  for (const char* broken : {"\xC3", "\xE3\x81", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
    EXPECT_EQ(PluginUtil::path_from_setting(broken), platform::path_from_ansi(broken)) << broken;
}

TEST_F(Lifecycle, AFailedPluginLeavesEverySlotEmptyAndUnloadsTheOthers) {
  // A FixtureLibrary here would hold the module itself, and the check below that the library is no
  // longer loaded could not succeed. The plain copy leaves the host as the one that loads it.
  const fs::path video = copy_fixture("vireo_full", "video_only");  // no reference of the test's own
  configure(video.string(), k_null_audio, (folder / "missing.dll").string(), "");
  EXPECT_FALSE(PluginUtil::load_plugins());
  for (Plugin* p : slots()) EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(platform::library_is_loaded(video));

  // Exactly one failure line is wanted: the video and audio plugins are good and get no line
  // although they are dropped as well. The pattern refuses a code of 0, so the system's error has
  // to be read before another call can clear it.
  std::vector<std::string> failures;
  for (const LogLine& l : host.logs())
    if (l.text.starts_with("Failed to load")) failures.push_back(l.text);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      failures[0], std::regex(R"(Failed to load input plugin: LoadLibrary \(code [1-9][0-9]*\))")))
      << failures[0];

  // A working configuration afterwards loads as usual.
  configure(k_null_video, k_null_audio, k_null_input, "");
  EXPECT_TRUE(PluginUtil::load_plugins());
}

TEST_F(Lifecycle, APluginOfAnotherTypeIsRefusedForItsSlot) {
  auto audio_lib = vireo(PluginType::Audio, "an_audio");
  struct Case {
    std::string video, audio;
    const char* line;
  };
  const Case cases[] = {
      {k_null_video, k_null_video,
       "Failed to load audio plugin: 'No Video (built-in)' is a video plugin, configured as the audio "
       "plugin"},
      {audio_lib->path.string(), k_null_audio,
       "Failed to load video plugin: 'Fixture an_audio' is a audio plugin, configured as the video plugin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Forgets the lines of the case before, so that the counts below belong to this case alone.
    host.clear();
    configure(c.video, c.audio, k_null_input, "");
    EXPECT_FALSE(PluginUtil::load_plugins());
    for (Plugin* p : slots()) EXPECT_EQ(p, nullptr);
    // The first count takes in failure lines of all kinds and the second the exact text. With both
    // at one, the expected line is the sole complaint.
    EXPECT_EQ(host.lines(FrontendLogger::View, "Failed to load").size(), 1u);
    EXPECT_EQ(host.lines(FrontendLogger::View, c.line).size(), 1u);
  }
}

TEST_F(Lifecycle, VideoAudioAndInputInitiateTogetherThenTheRspPluginOnTheCallingThread) {
  std::array<std::unique_ptr<FixtureLibrary>, 4> libs = {
      vireo(PluginType::Video, "v"), vireo(PluginType::Audio, "a"), vireo(PluginType::Input, "i"),
      vireo(PluginType::Rsp, "r")};
  configure(libs[0]->path.string(), libs[1]->path.string(), libs[2]->path.string(), libs[3]->path.string());
  ASSERT_TRUE(PluginUtil::load_plugins());

  // Each hop to the GUI thread notes its caller; the first hop of a worker waits until three workers
  // are there at once, which only concurrent initiations can bring about.
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex m;
  std::condition_variable cv;
  std::set<std::thread::id> arrived;
  bool all_three = false;
  std::vector<std::thread::id> order;
  host.around_invoke = [&](const std::function<void()>& f) {
    const std::thread::id me = std::this_thread::get_id();
    {
      std::unique_lock lock(m);
      order.push_back(me);
      // insert(me).second is true on a thread's first hop, so later hops of the same worker go
      // straight through. Waiting releases the mutex, which lets the other workers in to register;
      // the arrival that makes three wakes the rest and finds its own condition already met. The
      // caller is left out, as its hop comes when the workers are done.
      if (me != caller && arrived.insert(me).second) {
        cv.notify_all();
        all_three =
            cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived.size() >= 3; }) || all_three;
      }
    }
    // Runs after the block above has let go of the mutex. Holding it here would keep the other
    // workers from noting their hops while this one is busy on the GUI thread.
    host.gui.invoke(f);
  };
  PluginUtil::initiate_plugins();
  EXPECT_TRUE(all_three);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.back(), caller);  // the RSP plugin's attach, last
  // Together with the check of the last entry this shows that the calling thread hops once, after
  // the workers' last hop. The bound is written as i + 1 so that it cannot wrap around on an
  // unsigned size.
  for (size_t i = 0; i + 1 < order.size(); ++i) EXPECT_NE(order[i], caller) << i;
  for (const auto& lib : libs) {
    const auto log = lib->log();
    ASSERT_GE(log->event_count, 1u);
    EXPECT_EQ(log->events[0].type, VireoSpec::event_attach);
    EXPECT_EQ(log->events[0].thread, host.gui.os_id());
  }
  // The RSP plugin's record carries the display-list entry the video plugin filled.
  EXPECT_EQ(libs[3]->log()->host_services.process_dlist, host_table().video.ProcessDList);
  EXPECT_EQ(host.lines(FrontendLogger::View, "[ScopeTimer] PluginUtil::initiate_plugins: ").size(), 1u);
}

// An address that none of the plugins supplies; the test compares it and does not call it.
void sentinel_dlist() {}

TEST_F(Lifecycle, TheRecordsOfARoundCarryTheDisplayListEntryFromBeforeItInAnyJobOrder) {
  std::array<std::unique_ptr<FixtureLibrary>, 4> libs = {
      vireo(PluginType::Video, "v"), vireo(PluginType::Audio, "a"), vireo(PluginType::Input, "i"),
      vireo(PluginType::Rsp, "r")};
  configure(libs[0]->path.string(), libs[1]->path.string(), libs[2]->path.string(), libs[3]->path.string());
  ASSERT_TRUE(PluginUtil::load_plugins());

  // The three jobs run one after the other on one thread, in the order of the case (indices in the
  // order of submission: video, audio, input); the video job first rewrites the member before the
  // others are initiated.
  const std::array<size_t, 3> orders[] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}};
  for (const auto& order : orders) {
    SCOPED_TRACE(testing::PrintToString(order));
    // Set again in each round, because the round before left the video plugin's own entry in the
    // table.
    host_table().video.ProcessDList = &sentinel_dlist;
    std::vector<std::function<void()>> jobs;
    std::thread runner;
    // Holds the jobs back until the third arrives, then runs them on one thread and returns at
    // once, leaving initiate_plugins free to go on. The runner refers to the vector itself, so the
    // vector must not grow while it works and must outlive it; the join below sees to the latter.
    // The order is copied.
    host.around_submit = [&](std::function<void()> job) {
      jobs.push_back(std::move(job));
      if (jobs.size() == 3)
        runner = std::thread([&jobs, order] {
          for (size_t i : order) jobs[i]();
        });
    };
    PluginUtil::initiate_plugins();
    ASSERT_TRUE(runner.joinable());
    runner.join();

    EXPECT_NE(host_table().video.ProcessDList, &sentinel_dlist);
    // With the order {0, 1, 2} the video job has already replaced the table's entry when the audio
    // job starts, yet the audio plugin's record must still hold the sentinel. So the records have
    // to be taken from the table before the first job runs, not inside the jobs.
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(libs[i]->log()->host_services.process_dlist, &sentinel_dlist) << i;
    EXPECT_EQ(libs[3]->log()->host_services.process_dlist, host_table().video.ProcessDList);
  }
}

TEST_F(Lifecycle, AThrowingInitiationIsLoggedAndLeavesItsTypeOnTheSubstitutes) {
  auto video = vireo(PluginType::Video, "thrower");
  video->answers.throw_on_event = VireoSpec::event_attach;
  video->apply();
  configure(video->path.string(), k_null_audio, k_null_input, "");
  ASSERT_TRUE(PluginUtil::load_plugins());

  // Runs on a thread of its own so that a failed initiation that is never reported as finished
  // shows up as a timeout.
  auto done = std::async(std::launch::async, [] { PluginUtil::initiate_plugins(); });
  if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "initiate_plugins hangs";
    // Leaving the test normally is no way out of a hang: the destructor of a future from
    // std::async waits for its task. Ending the process at once lets the failure above be
    // reported.
    std::_Exit(1);
  }
  done.get();
  EXPECT_EQ(
      host.lines(FrontendLogger::View, "[Plugin] Initiating Fixture thrower failed: fixture event 0").size(),
      1u);
  EXPECT_EQ(vireo_entries(PluginType::Video).process_event.load(), nullptr);
  EXPECT_EQ(host_table().video.qve_read_video2, nullptr);

  // The run goes on without it: ROM open and close reach the others only.
  video->reset();
  PluginUtil::start_plugins();
  PluginUtil::stop_plugins();
  EXPECT_EQ(video->calls(), "");
}

TEST_F(Lifecycle, RomOpenVideoInputAudioThenRomClosedForAllFourThenClose) {
  std::array<std::unique_ptr<FixtureLibrary>, 4> libs = {
      vireo(PluginType::Video, "v"), vireo(PluginType::Audio, "a"), vireo(PluginType::Input, "i"),
      vireo(PluginType::Rsp, "r")};
  configure(libs[0]->path.string(), libs[1]->path.string(), libs[2]->path.string(), libs[3]->path.string());
  ASSERT_TRUE(PluginUtil::load_plugins());
  PluginUtil::initiate_plugins();
  for (auto& lib : libs) lib->reset();

  // Which library each event went to, in the order they were delivered (one at a time).
  std::vector<std::string> order;
  std::array<uint32_t, 4> seen{};
  const char* names[] = {"v", "a", "i", "r"};
  // The event is delivered first and the logs are read afterwards, so what is new in them belongs
  // to this hop. seen[k] remembers how far each log has been read and carries on from start to
  // stop, which keeps old events from being listed twice.
  host.around_invoke = [&](const std::function<void()>& f) {
    host.gui.invoke(f);
    for (size_t k = 0; k < 4; ++k) {
      const auto log = libs[k]->log();
      for (; seen[k] < log->event_count; ++seen[k])
        order.push_back(std::string(names[k]) + std::to_string(log->events[seen[k]].type));
    }
  };
  PluginUtil::start_plugins();
  // The letter is the library and the digit the event type: 4 for ROM open, 5 for ROM closed, 1
  // for close. The RSP plugin gets no ROM open, and input comes before audio here but after it
  // when the ROM closes.
  EXPECT_EQ(order, (std::vector<std::string>{"v4", "i4", "a4"}));
  order.clear();
  PluginUtil::stop_plugins();
  EXPECT_EQ(order, (std::vector<std::string>{"v5", "a5", "i5", "r5", "v1", "a1", "i1", "r1"}));
  EXPECT_EQ(host.lines(FrontendLogger::View, "Skipping audio thread creation").size(), 1u);
}

TEST_F(Lifecycle, TheCoreGetsThePluginsEntriesAndTheWrappers) {
  auto video = std::make_unique<FixtureLibrary>(copy_fixture("classic_full", "classic_video"));
  video->answers.classic_type = vantic_type_video;
  video->apply();
  auto input = vireo(PluginType::Input, "keys");
  input->answers.keys = 0x12345678;
  input->apply();
  auto rsp = vireo(PluginType::Rsp, "cycles");
  rsp->answers.rsp_cycles_result = 77;
  rsp->apply();
  configure(video->path.string(), k_null_audio, input->path.string(), rsp->path.string());
  ASSERT_TRUE(PluginUtil::load_plugins());
  PluginUtil::initiate_plugins();
  PluginUtil::start_plugins();
  // A reference, not a copy: the checks after the second configuration further down read the
  // entries in place by then.
  CoreParams& p = host.params;

  // get_keys hands the plugin a zero sample, whatever the caller's record held.
  CoreButtons keys{};
  keys.value = 0xFFFFFFFF;
  p.get_keys(1, &keys);
  EXPECT_EQ(keys.value, 0x12345678u);
  EXPECT_EQ(input->log()->keys_in, 0u);
  EXPECT_EQ(input->log()->keys_controller, 1);

  // The frame-buffer report is a zeroed record of six entries, whatever the plugin leaves in it.
  CoreFBInfo info[6];
  // The filler makes a field that nobody cleared visible. The four fields of an entry are then
  // joined with OR, which gives zero only when all of them are zero.
  std::memset(info, 0xCC, sizeof info);
  ASSERT_TRUE(p.fb_get_framebuffer_info);
  p.fb_get_framebuffer_info(info);
  for (const CoreFBInfo& e : info) EXPECT_EQ(e.address | e.size | e.width | e.height, 0u);
  EXPECT_NE(video->calls().find("FBGetFrameBufferInfo"), std::string::npos);

  // Two different numbers show both directions: 100 has to reach the plugin and 77 has to come
  // back.
  EXPECT_EQ(p.do_rsp_cycles(100), 77u);
  EXPECT_EQ(rsp->log()->rsp_cycles, 100u);
  ASSERT_TRUE(p.get_video_size);
  int32_t w = 0, h = 0;
  p.get_video_size(&w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  p.process_dlist();
  EXPECT_NE(video->calls().find("ProcessDList"), std::string::npos);
  PluginUtil::stop_plugins();

  // An extended video plugin without frame reads leaves get_video_size empty.
  auto bare = std::make_unique<FixtureLibrary>(copy_fixture("vireo_bare", "bare_video"));
  configure(bare->path.string(), k_null_audio, k_null_input, "");
  ASSERT_TRUE(PluginUtil::load_plugins());
  PluginUtil::initiate_plugins();
  PluginUtil::start_plugins();
  // The classic video plugin had filled this entry a moment ago, so an empty one also shows that a
  // new run clears what the last one left.
  EXPECT_FALSE(p.get_video_size);
  PluginUtil::stop_plugins();
}

TEST_F(Lifecycle, AnAudioThreadRunsOnlyWithAiUpdateAndIsJoinedBeforeRomClosed) {
  auto audio = std::make_unique<FixtureLibrary>(copy_fixture("classic_full", "classic_audio"));
  audio->answers.classic_type = vantic_type_audio;
  audio->apply();
  configure(k_null_video, audio->path.string(), k_null_input, "");
  ASSERT_TRUE(PluginUtil::load_plugins());
  PluginUtil::initiate_plugins();
  audio->reset();
  PluginUtil::start_plugins();
  EXPECT_EQ(host.lines(FrontendLogger::View, "Starting audio thread...").size(), 1u);

  const auto count = [&](const std::string& calls) {
    size_t n = 0;
    for (size_t at = calls.find("AiUpdate"); at != std::string::npos; at = calls.find("AiUpdate", at + 1))
      ++n;
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Waits for three calls rather than one, to see the thread repeat its call. The deadline turns a
  // thread that does not run into a failed check instead of an endless loop.
  while (count(audio->calls()) < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(count(audio->calls()), 3u);

  PluginUtil::stop_plugins();
  const std::string calls = audio->calls();
  // Searching on from the position of RomClosed finds an AiUpdate logged after it. There can be
  // none if the thread was joined before the event went out.
  const size_t closed = calls.find("RomClosed");
  ASSERT_NE(closed, std::string::npos) << calls;
  EXPECT_EQ(calls.find("AiUpdate", closed), std::string::npos) << calls;
  const size_t after = count(audio->calls());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(count(audio->calls()), after);
}

TEST_F(Lifecycle, MessageThreeStopsTheAudioThread) {
  std::function<void()> stopping;
  FrontendServices s = plugins_frontend();
  // Keeps the handler so that the test can fire the stopping message itself, and returns an
  // unsubscriber that does nothing. The services have to be set before init(), which is where the
  // subscription is made.
  s.subscribe_emu_stopping = [&](std::function<void()> handler) {
    stopping = std::move(handler);
    return std::function<void()>([] {});
  };
  plugins_set_frontend_services(s);
  PluginUtil::init();
  ASSERT_TRUE(stopping);

  auto audio = std::make_unique<FixtureLibrary>(copy_fixture("classic_full", "classic_audio3"));
  audio->answers.classic_type = vantic_type_audio;
  audio->apply();
  configure(k_null_video, audio->path.string(), k_null_input, "");
  ASSERT_TRUE(PluginUtil::load_plugins());
  PluginUtil::initiate_plugins();
  PluginUtil::start_plugins();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (audio->calls().find("AiUpdate") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stopping();
  // The snapshot is taken as soon as the handler returns, so the thread has to be finished by then
  // and not just told to finish; one more AiUpdate would make the two texts differ. stop_plugins
  // afterwards has to cope with a thread that is already gone.
  const std::string at_stop = audio->calls();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(audio->calls(), at_stop);
  PluginUtil::stop_plugins();
}

}  // namespace
