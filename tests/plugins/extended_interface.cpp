// The extended interface: events on the GUI thread, the host-services record, the forwarders,
// configuration, and what happens to a type's entries when their plugin goes away.
#include <atomic>
#include <chrono>
#include <stdexcept>

#include "plugins/plugin_host.h"
#include "plugins/vireo_host.h"
#include "tests/plugins/plugin_test_host.h"

using namespace plugin_test;

namespace {

// The tests load fixture libraries as real plugins and read back what reached them through the
// library's call log. Plugins act on shared state, the function table from host_table() and the
// per-type vireo_entries(), so which object is initiated or destroyed first matters in each test.
class ExtendedInterface : public ::testing::Test {
 protected:
  // The type has to be applied before the load, since the library reports it then; one library can
  // therefore serve several types in turn. Clearing both logs afterwards keeps the load itself out
  // of the expected calls and lines. The other answers survive the reset, so a test sets them
  // before calling this.
  std::unique_ptr<Plugin> load_as(FixtureLibrary& fx, PluginType type) {
    fx.answers.vireo_type = static_cast<uint8_t>(type);
    fx.apply();
    std::unique_ptr<Plugin> plugin = load(fx.path);
    fx.reset();
    host.clear();
    return plugin;
  }
  // Runs `f` on a thread of its own, as the workers and the emulation thread do; returns the text of
  // an exception it threw, or "".
  static std::string on_worker(const std::function<void()>& f) {
    std::string error;
    // An exception that leaves a thread's function ends the process, so it is caught in here and
    // only its text is passed on. The join makes reading `error` afterwards free of a race and
    // keeps the captured reference to `f` valid.
    std::thread worker([&] {
      try {
        f();
      } catch (const std::exception& e) {
        error = e.what();
      } catch (...) {
        error = "unknown exception";
      }
    });
    worker.join();
    return error;
  }
  // Turns a pointer into the 64-bit form in which the host-services record is compared slot by
  // slot.
  static uint64_t address(const void* p) { return reinterpret_cast<uint64_t>(p); }

  TestHost host;
};

// Never meant to run: its address is a recognisable value for the table's display-list entry.
void sentinel_dlist() {}

TEST_F(ExtendedInterface, EventsRunOnTheGuiThreadInOrderWithTheirPayloads) {
  // In the call log, "E" is followed by the event's number. E0 carries the type's record, E2 the
  // controller records for input and E3 the GL services for video; E4 is ROM open, E5 ROM closed
  // and E1 the closing of the plugin.
  struct Case {
    PluginType type;
    const char* initiation;
    const char* trace;
  };
  const Case cases[] = {
      {PluginType::Video, "E0 E3 ", "Initiating video plugin (Vireo)..."},
      {PluginType::Audio, "E0 ", "Initiating audio plugin (Vireo)..."},
      {PluginType::Input, "E0 E2 ", "Initiating input plugin (Vireo)..."},
      {PluginType::Rsp, "E0 ", "Initiating RSP plugin (Vireo)..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plugin_type_name(c.type));
    FixtureLibrary fx("vireo_full");
    std::unique_ptr<Plugin> plugin = load_as(fx, c.type);
    ASSERT_EQ(on_worker([&] { plugin->initiate(host_table()); }), "");
    EXPECT_TRUE(static_cast<VireoPlugin*>(plugin.get())->initiated());
    EXPECT_EQ(fx.calls(), c.initiation);
    EXPECT_EQ(host.lines(FrontendLogger::View, c.trace).size(), 1u);

    // The run's events, from the forwarders in the table.
    VanticSpecFuncs& t = host_table();
    // Drops the initiation events, so that the count and the payload checks below cover only the
    // events of the run.
    fx.reset();
    ASSERT_EQ(on_worker([&] {
                switch (c.type) {
                  case PluginType::Video:
                    t.video.RomOpen(), t.video.RomClosed(), t.video.CloseDLL();
                    break;
                  case PluginType::Audio:
                    t.audio.RomOpen(), t.audio.RomClosed(), t.audio.CloseDLL();
                    break;
                  case PluginType::Input:
                    t.input.RomOpen(), t.input.RomClosed(), t.input.CloseDLL();
                    break;
                  // The RSP plugin has no ROM-open entry.
                  case PluginType::Rsp:
                    t.rsp.RomClosed(), t.rsp.CloseDLL();
                    break;
                }
              }),
              "");
    EXPECT_EQ(fx.calls(), c.type == PluginType::Rsp ? "E5 E1 " : "E4 E5 E1 ");
    const std::unique_ptr<FixtureLog> log = fx.log();
    for (uint32_t i = 0; i < log->event_count; ++i) {
      // The forwarders were called on a worker, so this id shows that each event was carried over
      // to the GUI thread before it entered the plugin.
      EXPECT_EQ(log->events[i].thread, host.gui.os_id()) << "event " << int(log->events[i].type);
      EXPECT_EQ(log->events[i].payload, nullptr);
    }
  }

  // Payloads at initiation: the type's record, the GL services, the core's controller records.
  FixtureLibrary fx("vireo_full");
  std::unique_ptr<Plugin> input = load_as(fx, PluginType::Input);
  input->initiate(host_table());
  std::unique_ptr<FixtureLog> log = fx.log();
  ASSERT_EQ(log->event_count, 2u);
  EXPECT_EQ(log->events[0].payload, &host_table().input.host);
  EXPECT_EQ(log->events[1].payload, host.params.controllers);
  std::unique_ptr<Plugin> video = load_as(fx, PluginType::Video);
  video->initiate(host_table());
  // The log is fetched again because load_as has reset it since: the two events now are the video
  // plugin's E0 and E3, not additions to the input plugin's pair.
  log = fx.log();
  ASSERT_EQ(log->event_count, 2u);
  EXPECT_EQ(log->events[0].payload, &host_table().video.host);
  EXPECT_EQ(log->events[1].payload, host_get_gl_services());
}

TEST_F(ExtendedInterface, APluginsExceptionReachesTheThreadThatSentTheEvent) {
  FixtureLibrary fx("vireo_full");
  // Must be set before load_as, whose apply() hands the answers to the library.
  fx.answers.throw_on_event = VireoSpec::event_rom_open;
  std::unique_ptr<Plugin> plugin = load_as(fx, PluginType::Video);
  plugin->initiate(host_table());
  fx.reset();
  // The event throws on the GUI thread, yet the text comes out of the worker's call: the exception
  // has to be carried back across the threads, or on_worker would return "".
  EXPECT_EQ(on_worker([] { host_table().video.RomOpen(); }), "fixture event 4");
  // The GUI thread is unharmed and keeps delivering.
  EXPECT_EQ(on_worker([] { host_table().video.RomClosed(); }), "");
  // The throwing event is in the log as well, because the fixture notes an event before it throws.
  EXPECT_EQ(fx.calls(), "E4 E5 ");
}

TEST_F(ExtendedInterface, HostServicesRecordEverySlot) {
  const FrontendLogger loggers[] = {FrontendLogger::Video, FrontendLogger::Audio, FrontendLogger::Input,
                                    FrontendLogger::Rsp};
  const char* names[] = {"VID", "AUD", "INP", "RSP"};
  host.speed_mode = CoreSpeedMode::UltraFastForward;
  host.frame_skipped = true;
  for (PluginType type : {PluginType::Video, PluginType::Audio, PluginType::Input, PluginType::Rsp}) {
    SCOPED_TRACE(plugin_type_name(type));
    // Set anew for each type, because initiating a video plugin replaces this entry and destroying
    // it puts the empty substitute there.
    host_table().video.ProcessDList = &sentinel_dlist;
    FixtureLibrary fx("vireo_full");
    std::unique_ptr<Plugin> plugin = load_as(fx, type);
    plugin->initiate(host_table());
    const VireoHostServices got = fx.log()->host_services;

    // The record is compared as raw 8-byte slots, slot n at byte offset 8 * n, so a field that
    // moved is noticed even if its name still compiles. The 28 slots cover 224 bytes, which the
    // record must at least have for the copy to stay inside it.
    uint64_t slots[28];
    std::memcpy(slots, &got, sizeof slots);
    EXPECT_EQ(slots[0] & 0xFF, 0u);
    EXPECT_EQ(slots[1], main_window_handle);
    EXPECT_EQ(slots[2], 0u);
    const CoreCtx& ctx = host.ctx;
    // The order here is the record's layout. The 15 blocks fill slots 3 to 17, offsets 24 to 136,
    // so the display-list entry follows in slot 18 at offset 144.
    const uint32_t* blocks[] = {
        ctx.rom,         ctx.rdram,       ctx.SP_DMEM,     ctx.SP_IMEM,      ctx.rdram_register,
        ctx.MI_register, ctx.pi_register, ctx.sp_register, ctx.rsp_register, ctx.si_register,
        ctx.vi_register, ctx.ri_register, ctx.ai_register, ctx.dpc_register, ctx.dps_register};
    for (size_t i = 0; i < std::size(blocks); ++i)
      EXPECT_EQ(slots[3 + i], address(blocks[i])) << "offset " << 24 + 8 * i;
    // The display-list entry of the table at this initiation.
    EXPECT_EQ(slots[18], address(reinterpret_cast<void*>(&sentinel_dlist)));
    EXPECT_EQ(slots[26], address(&host.rcp_lag));

    // The type's four log functions write the text unformatted to the type's logger.
    const size_t t = static_cast<size_t>(type);
    host.clear();
    // The braces would be taken for a placeholder if the text were used as a format string; they
    // have to arrive as they are.
    got.log_trace("t {}");
    got.log_info("i");
    got.log_warn("w");
    got.log_error("e");
    const std::vector<LogLine> lines = host.logs();
    ASSERT_EQ(lines.size(), 4u);
    const FrontendLogLevel levels[] = {FrontendLogLevel::Trace, FrontendLogLevel::Info,
                                       FrontendLogLevel::Warn, FrontendLogLevel::Error};
    const char* texts[] = {"t {}", "i", "w", "e"};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(lines[i].logger, loggers[t]);
      EXPECT_STREQ(frontend_logger_name(lines[i].logger), names[t]);
      EXPECT_EQ(lines[i].level, levels[i]);
      EXPECT_EQ(lines[i].text, texts[i]);
    }
    EXPECT_EQ(got.get_speed_mode(), 2);
    EXPECT_TRUE(got.get_frame_skipped());
    ASSERT_NE(got.copy_app_data_path, nullptr);
    // The height differs for each type, 480 for video up to 483 for RSP, so a size left by the
    // previous pass cannot satisfy the check.
    got.set_client_size(640, 480 + static_cast<int32_t>(t));
    EXPECT_EQ(host.client_size, std::make_pair(640, 480 + static_cast<int32_t>(t)));
    // The plugin keeps the record's address for the life of the process.
    EXPECT_EQ(fx.log()->events[0].payload, t == 0   ? &host_table().video.host
                                           : t == 1 ? &host_table().audio.host
                                           : t == 2 ? &host_table().input.host
                                                    : &host_table().rsp.host);
  }
}

TEST_F(ExtendedInterface, ForwardersReachTheDataPathExports) {
  FixtureLibrary fx("vireo_full");
  // Both answers are set before the first load_as, which applies them, and stay in force for the
  // plugins loaded after it.
  fx.answers.keys = 0xBEEF;
  fx.answers.rsp_cycles_result = 0x4242;
  std::unique_ptr<Plugin> video = load_as(fx, PluginType::Video);
  video->initiate(host_table());
  std::unique_ptr<Plugin> audio = load_as(fx, PluginType::Audio);
  audio->initiate(host_table());
  std::unique_ptr<Plugin> input = load_as(fx, PluginType::Input);
  input->initiate(host_table());
  std::unique_ptr<Plugin> rsp = load_as(fx, PluginType::Rsp);
  rsp->initiate(host_table());
  // Removes the initiation events of the four plugins, so the list at the end holds data-path
  // calls alone.
  fx.reset();

  VanticSpecFuncs& t = host_table();
  t.video.ProcessDList();
  int32_t w = 0, h = 0;
  t.video.qve_get_video_size(&w, &h);
  EXPECT_EQ(std::make_pair(w, h), std::make_pair(640, 480));
  char frame[4] = {};
  void* buffer = frame;
  // The call takes the address of the buffer pointer. With a buffer supplied, the frame is written
  // into it: four characters without a terminator, hence the explicit length below.
  t.video.qve_read_video2(&buffer);
  EXPECT_EQ(std::string(frame, 4), "QVE!");
  EXPECT_EQ(t.video.ReadScreen, nullptr);
  t.video.UpdateScreen();  // empty

  t.audio.AiDacrateChanged(CoreSystemType::PAL);
  EXPECT_EQ(fx.log()->dacrate, 1);
  t.audio.AiLenChanged();
  // Answered without the plugin: the result is 0 and the call list at the end has no entry for it,
  // nor for UpdateScreen.
  EXPECT_EQ(t.audio.AiReadLength(), 0u);
  EXPECT_EQ(t.audio.AiUpdate, nullptr);

  // GetKeys hands the caller's sample in and writes the plugin's back.
  CoreButtons keys{0x1111};
  t.input.GetKeys(3, &keys);
  EXPECT_EQ(fx.log()->keys_in, 0x1111u);
  EXPECT_EQ(fx.log()->keys_controller, 3);
  EXPECT_EQ(keys.value, 0xBEEFu);
  t.input.SetKeys(1, CoreButtons{0x2222});
  EXPECT_EQ(fx.log()->set_keys, 0x2222u);
  uint8_t command[8] = {};
  t.input.ReadController(-1, command);

  // The plugin's own result comes back, not the 77 cycles passed in; without the export the
  // forwarder returns its argument.
  EXPECT_EQ(t.rsp.DoRspCycles(77), 0x4242u);
  EXPECT_EQ(fx.log()->rsp_cycles, 77u);
  // The list is compared whole, so it fixes the order and also proves that no other export was
  // entered.
  EXPECT_EQ(fx.calls(),
            "ProcessDList ReadVideoSize ReadVideoFrame AIDacrateChanged AILenChanged GetKeys SetKeys "
            "ReadController DoRSPCycles ");
}

TEST_F(ExtendedInterface, MissingExportsMakeSilentForwarders) {
  // A plugin that had frame reads goes first: its successor without them must not inherit them.
  FixtureLibrary full("vireo_full");
  // `first` stays alive while the bare plugin initiates, so the frame reads must vanish through
  // the takeover itself and not through the destruction of their owner.
  std::unique_ptr<Plugin> first = load_as(full, PluginType::Video);
  first->initiate(host_table());
  EXPECT_NE(host_table().video.qve_read_video2, nullptr);

  FixtureLibrary fx("vireo_bare");
  for (PluginType type : {PluginType::Video, PluginType::Audio, PluginType::Input, PluginType::Rsp}) {
    std::unique_ptr<Plugin> plugin = load_as(fx, type);
    ASSERT_EQ(on_worker([&] { plugin->initiate(host_table()); }), "");
    // Each pass calls entries of all four types, not just the one initiated, so the entries of
    // types without a plugin are exercised too.
    ASSERT_EQ(on_worker([&] {
                VanticSpecFuncs& t = host_table();
                t.video.RomOpen(), t.video.RomClosed(), t.video.CloseDLL(), t.video.ProcessDList();
                t.audio.RomOpen(), t.audio.AiLenChanged(), t.audio.AiDacrateChanged(CoreSystemType::PAL);
                t.input.RomOpen(), t.input.SetKeys(0, CoreButtons{1});
                t.rsp.RomClosed();
              }),
              "");
    switch (type) {
      case PluginType::Video:
        // These two become null, which tells a caller that the feature is absent, so they must be
        // tested before use. The event and notification entries called above stay callable.
        EXPECT_EQ(host_table().video.qve_get_video_size, nullptr);
        EXPECT_EQ(host_table().video.qve_read_video2, nullptr);
        break;
      case PluginType::Input: {
        // Without the export the caller's sample is left untouched: 0x5151 goes in and 0x5151
        // comes out.
        CoreButtons keys{0x5151};
        host_table().input.GetKeys(0, &keys);
        EXPECT_EQ(keys.value, 0x5151u);
        break;
      }
      case PluginType::Rsp:
        // With no plugin code to run the cycles, the request is returned as the result, 99 for 99.
        EXPECT_EQ(host_table().rsp.DoRspCycles(99), 99u);
        break;
      default:
        break;
    }
  }
  EXPECT_EQ(fx.calls(), "");
  EXPECT_TRUE(host.dialogs().empty());
}

TEST_F(ExtendedInterface, ConfiguringAnUnusedPluginInitiatesShowsAndCloses) {
  FixtureLibrary fx("vireo_full");
  for (PluginType type : {PluginType::Input, PluginType::Video, PluginType::Audio}) {
    SCOPED_TRACE(plugin_type_name(type));
    std::unique_ptr<Plugin> plugin = load_as(fx, type);
    // The plugin has not been initiated, so config has to do that first, with the same events as a
    // normal initiation, and send E1 once the dialog returns.
    plugin->config(0x99);
    const char* expected = type == PluginType::Input   ? "E0 E2 ShowConfig E1 "
                           : type == PluginType::Video ? "E0 E3 ShowConfig E1 "
                                                       : "E0 ShowConfig E1 ";
    EXPECT_EQ(fx.calls(), expected);
    EXPECT_EQ(fx.log()->config_parent, 0x99u);
    EXPECT_EQ(host.lines(FrontendLogger::View, "Calling VireoShowConfig for Fixture Vireo...").size(), 1u);
    EXPECT_EQ(host.lines(FrontendLogger::View, "VireoShowConfig returned for Fixture Vireo.").size(), 1u);
    // Once initiated, the plugin is not closed after its dialog.
    fx.reset();
    plugin->config(0x99);
    // Looks only for the absence of E1, whatever else the second dialog logs.
    EXPECT_EQ(std::string(fx.calls()).find("E1"), std::string::npos) << fx.calls();
  }

  FixtureLibrary bare("vireo_bare");
  std::unique_ptr<Plugin> plugin = load_as(bare, PluginType::Audio);
  // The bare library has no configuration export. The user gets one error dialog, owned by the
  // window that was passed as parent.
  plugin->config(0x42);
  ASSERT_EQ(host.dialogs().size(), 1u);
  EXPECT_EQ(host.dialogs()[0].text, "'Fixture Vireo' has no configuration.");
  EXPECT_EQ(host.dialogs()[0].title, "Plugin");
  EXPECT_EQ(host.dialogs()[0].tone, CoreMessageTone::Error);
  EXPECT_EQ(host.dialogs()[0].owner, 0x42u);
}

TEST_F(ExtendedInterface, EntriesNeverOutliveTheCodeTheyPointInto) {
  FixtureLibrary fx("vireo_full");
  std::unique_ptr<Plugin> running = load_as(fx, PluginType::Video);
  running->initiate(host_table());
  // A reference to the type's shared record, not a copy, so the later loads see each change made
  // by initiating and destroying plugins.
  VireoEntries& video = vireo_entries(PluginType::Video);
  ASSERT_NE(video.get_windows.load(), nullptr);
  host.launched = true;

  // While a game runs, another plugin of the running type is not configured (that would re-target
  // the running forwarders to a library that goes away with the dialog's object).
  FixtureLibrary other("vireo_bare");
  std::unique_ptr<Plugin> stranger = load_as(other, PluginType::Video);
  stranger->config(0x31);
  ASSERT_EQ(host.dialogs().size(), 1u);
  EXPECT_EQ(host.dialogs()[0].text,
            "'Fixture Vireo' can't be configured while a game runs with another video plugin.");
  EXPECT_EQ(host.dialogs()[0].title, "Plugin");
  EXPECT_EQ(host.dialogs()[0].owner, 0x31u);
  EXPECT_FALSE(static_cast<VireoPlugin*>(stranger.get())->initiated());
  // The bare library has no frame reads, so this entry would be null had the stranger taken over
  // the video type.
  EXPECT_NE(host_table().video.qve_read_video2, nullptr);

  // A second object on the running library is the running plugin: it may be configured, and its
  // death leaves the entries to the object that still holds the library.
  fx.reset();
  // With a game launched, the running plugin may be configured only when the emulation is paused
  // and has really reached the pause, so both flags are needed.
  host.paused = true;
  host.pause_reached = true;
  {
    std::unique_ptr<Plugin> same = load_as(fx, PluginType::Video);
    same->config(0);
    // The full sequence appears although the library is already in use, because initiation is
    // tracked per object and this one is new.
    EXPECT_EQ(fx.calls(), "E0 E3 ShowConfig E1 ");
  }
  EXPECT_NE(video.get_windows.load(), nullptr);
  fx.reset();
  host_table().video.ProcessDList();
  EXPECT_EQ(fx.calls(), "ProcessDList ");
  host.launched = false;

  // The last object on the library goes: its entries are cleared and the type's substitutes return.
  running.reset();
  // `running` was the last plugin object on this library. Its destructor has to clear the entries,
  // or a later call would jump into code that may be unloaded.
  EXPECT_EQ(video.get_windows.load(), nullptr);
  EXPECT_EQ(video.process_event.load(), nullptr);
  EXPECT_EQ(host_table().video.qve_read_video2, nullptr);
  EXPECT_EQ(host_table().video.ProcessDList, &plugin_stub::empty<>);
  fx.reset();
  // The table entries must still be callable with no plugin behind them, and nothing may arrive in
  // the old library.
  host_table().video.ProcessDList();
  host_table().video.RomOpen();
  EXPECT_EQ(fx.calls(), "");

  // A classic plugin taking the type over takes the extended entries with it.
  std::unique_ptr<Plugin> input = load_as(fx, PluginType::Input);
  input->initiate(host_table());
  ASSERT_NE(vireo_entries(PluginType::Input).get_windows.load(), nullptr);
  FixtureLibrary classic("classic_full");
  classic.answers.classic_type = vantic_type_input;
  classic.apply();
  // Uses load directly: load_as sets the type of an extended plugin, while this one takes its type
  // from classic_type.
  std::unique_ptr<Plugin> takeover = load(classic.path);
  takeover->initiate(host_table());
  // `input` is still alive here, so it is the takeover that cleared the entries and not the old
  // object's destructor.
  EXPECT_EQ(vireo_entries(PluginType::Input).get_windows.load(), nullptr);
  // ... and the extended object's death no longer touches the classic group.
  input.reset();
  // A classic plugin's entry is the address of its export, with no forwarder between, so comparing
  // pointers proves that the entry is still the new plugin's.
  EXPECT_EQ(reinterpret_cast<void*>(host_table().input.GetKeys),
            platform::library_symbol(classic.handle(), "GetKeys"));
}

// A window-list call that stays inside the plugin until the test lets it go.
HeldCall* g_held = nullptr;
// The entry's signature has no room for a context pointer, so the HeldCall is reached through a
// global, which must be set before the entry is called. The count of 0 reports no windows, and the
// array is never touched.
void held_get_windows(VireoWindowEntry*, uint64_t* count) {
  g_held->hold();
  *count = 0;
}

TEST_F(ExtendedInterface, ThePluginsLibraryStaysUntilACallUnderWayReturns) {
  // The GUI thread lists the plugins' windows while a ROM start drops the old plugins on a worker.
  FixtureLibrary fx("vireo_full");
  std::unique_ptr<Plugin> old = load_as(fx, PluginType::Video);
  old->initiate(host_table());
  HeldCall held;
  g_held = &held;
  // Replaced after the initiation, which fills in the library's own function and would overwrite
  // this one.
  vireo_entries(PluginType::Video).get_windows = &held_get_windows;
  std::thread gui([] { PluginUtil::get_plugin_windows(); });
  ASSERT_TRUE(held.wait_entered()) << "the window list never reached the plugin";
  // Atomic because the worker writes it while this thread reads it, before any join orders the
  // two.
  std::atomic<bool> unloaded{false};
  std::thread worker([&] {
    old.reset();
    unloaded = true;
  });
  // The log line proves that the worker has reached its wait. Without it, `unloaded` could be
  // false merely because the worker had not started yet, and the next check would show nothing.
  const bool waited =
      host.wait_for_line(FrontendLogger::View,
                         "[Plugin] Waiting for 1 call(s) into Fixture Vireo to return before it is unloaded",
                         std::chrono::seconds(10));
  EXPECT_TRUE(waited) << "the unloading worker did not wait for the call under way";
  EXPECT_FALSE(unloaded) << "the library was released while the GUI thread was inside it";
  // Has to come before the joins: the worker waits for the GUI thread's call, and that call waits
  // for this release.
  held.release();
  gui.join();
  worker.join();
  EXPECT_TRUE(unloaded);
  EXPECT_EQ(vireo_entries(PluginType::Video).get_windows.load(), nullptr);
  // `held` is a local and dies with the test, so the global must not keep its address.
  g_held = nullptr;
}

TEST_F(ExtendedInterface, AnOldPluginsLibraryStaysForACallUnderWayAfterAnotherClaimedTheType) {
  // A ROM start initiates the new plugin first and drops the old object after: the GUI thread's call
  // that read the old entries before the claim is still inside the old library.
  FixtureLibrary fx("vireo_full");
  FixtureLibrary other("vireo_bare");
  std::unique_ptr<Plugin> old = load_as(fx, PluginType::Video);
  old->initiate(host_table());
  HeldCall held;
  g_held = &held;
  vireo_entries(PluginType::Video).get_windows = &held_get_windows;
  std::thread gui([] { PluginUtil::get_plugin_windows(); });
  ASSERT_TRUE(held.wait_entered());
  std::unique_ptr<Plugin> next = load_as(other, PluginType::Video);
  // Runs while the old call is still held, so claiming the type must not wait for it; otherwise
  // this thread would never get to the release below.
  next->initiate(host_table());
  std::atomic<bool> unloaded{false};
  // The type's entries already belong to `next`, so the wait cannot depend on what they point to
  // now. The call has to be counted for the library it entered.
  std::thread worker([&] {
    old.reset();
    unloaded = true;
  });
  EXPECT_TRUE(host.wait_for_line(FrontendLogger::View,
                                 "[Plugin] Waiting for 1 call(s) into Fixture Vireo to return before it is unloaded",
                                 std::chrono::seconds(10)))
      << "the old library went without waiting for the call inside it";
  EXPECT_FALSE(unloaded);
  held.release();
  gui.join();
  worker.join();
  EXPECT_TRUE(unloaded);
  g_held = nullptr;
  next.reset();
}

TEST_F(ExtendedInterface, TheRunningGamesPluginIsConfiguredOnlyOnceTheEmulationHasPaused) {
  FixtureLibrary fx("vireo_full");
  std::unique_ptr<Plugin> running = load_as(fx, PluginType::Video);
  running->initiate(host_table());
  host.launched = true;
  const std::string refusal =
      "'Fixture Vireo' is in use by the running game and can't be configured until the emulation has paused.";
  // `paused` is the state the host reports, while `reached_after_pumps` says when the emulation
  // really stands still. Only the two together allow the dialog.
  struct Case {
    const char* what;
    bool paused;
    int reached_after_pumps;  // -1: never
    bool configured;
  };
  const Case cases[] = {
      {"the pause was refused", false, -1, false},
      {"already in its pause", true, 0, true},
      {"gets there while the GUI thread serves calls", true, 3, true},
      {"held up elsewhere", true, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.clear();
    fx.reset();
    host.paused = c.paused;
    host.pause_reached = c.reached_after_pumps == 0;
    int pumps = 0;
    // Simulates an emulation that stops while config is waiting. With 3, the third pump sets the
    // flag; 0 and -1 never equal the count, so those cases keep the value set above.
    host.on_pump = [&] {
      if (++pumps == c.reached_after_pumps) host.pause_reached = true;
    };
    // The pause is held (the core's wait counter) from before the dialog until after it.
    std::vector<std::string> holds;
    // Notes the plugin's calls at each change of the counter. An accepted configuration gives two
    // entries, a "raise" without ShowConfig and a "lower" with it, which proves that the hold
    // encloses the dialog.
    host.on_wait = [&](int step) { holds.push_back((step > 0 ? "raise " : "lower ") + std::string(fx.calls())); };
    running->config(0x77);
    // Both hooks capture locals of this pass by reference, so they are removed before those go out
    // of scope.
    host.on_pump = nullptr;
    host.on_wait = nullptr;
    // Checked for refused cases too: a hold left behind would keep the count above zero after
    // config has returned.
    EXPECT_EQ(host.wait_counter.load(), 0);
    EXPECT_EQ(std::string(fx.calls()).find("ShowConfig") != std::string::npos, c.configured) << fx.calls();
    if (c.configured) {
      ASSERT_EQ(holds.size(), 2u);
      EXPECT_EQ(holds[0].find("ShowConfig"), std::string::npos) << holds[0];
      EXPECT_EQ(holds[0].rfind("raise ", 0), 0u) << holds[0];
      EXPECT_NE(holds[1].find("ShowConfig"), std::string::npos) << holds[1];
      EXPECT_TRUE(host.dialogs().empty());
    } else {
      // A refusal must come before the hold is taken, so the counter is not even raised and
      // lowered again.
      EXPECT_TRUE(holds.empty());
      ASSERT_EQ(host.dialogs().size(), 1u);
      EXPECT_EQ(host.dialogs()[0].text, refusal);
      EXPECT_EQ(host.dialogs()[0].owner, 0x77u);
    }
    // Shows that config kept serving the GUI thread's calls while it waited, at least until the
    // third pump let it go on.
    if (c.reached_after_pumps > 0) EXPECT_GE(pumps, c.reached_after_pumps);
  }
  host.launched = false;
  host.paused = false;
}

}  // namespace
