// The classic interface: lookups and substitutes, the four initiation records slot by slot, the free
// function, and the configuration paths.
#include <atomic>
#include <cstdlib>
#include <thread>

#include "plugins/plugin_host.h"
#include "tests/plugins/plugin_test_host.h"

using namespace plugin_test;
namespace fs = std::filesystem;

namespace {

// Loads fixture libraries and compares the records they received as raw 8-byte slots, so a field
// at a wrong offset shows up as a differing slot. A new object is built for each test, so host
// starts afresh, and plugins local to a test body are gone before host is.
class ClassicInterface : public ::testing::Test {
 protected:
  // Loads a classic fixture library as the given type.
  std::unique_ptr<Plugin> load_as(FixtureLibrary& fx, uint16_t classic_type) {
    // The type has to be applied before load, and answers the caller set earlier, such as
    // spec_version, go to the library with it. The reset and clear afterwards drop what loading
    // itself recorded, so a test sees just the calls, log lines and dialogs its own steps cause.
    fx.answers.classic_type = classic_type;
    fx.apply();
    std::unique_ptr<Plugin> plugin = load(fx.path);
    fx.reset();
    host.clear();
    return plugin;
  }

  // The record as 8-byte slots.
  template <class R>
  static std::vector<uint64_t> slots(const R& record) {
    // memcpy copies sizeof(R) bytes, so a record of, say, 12 bytes would get one slot and be
    // written past its end. Padding is copied as well, which is why the tests mask the slots that
    // hold a narrower field.
    static_assert(sizeof(R) % 8 == 0);
    std::vector<uint64_t> out(sizeof(R) / 8);
    std::memcpy(out.data(), &record, sizeof(R));
    return out;
  }
  static uint64_t address(const void* p) { return reinterpret_cast<uint64_t>(p); }
  // index counts 32-bit words, not bytes: index 12 is 48 bytes into the block.
  uint64_t word(uint32_t* block, size_t index) const { return address(block + index); }

  TestHost host;
};

// Empty entries whose addresses the RSP test looks for in the record.
void test_process_dlist() {}
void test_process_alist() {}
void test_process_rdp_list() {}
void test_show_cfb() {}

TEST_F(ClassicInterface, MissingVideoExportsAreSubstitutedOneLineEach) {
  FixtureLibrary fx("classic_min");
  std::unique_ptr<Plugin> plugin = load_as(fx, vantic_type_video);
  plugin->initiate(host_table());

  // Whole vectors are compared, so a changed order of the lookups fails just as a missing or extra
  // line does. ReadScreen is listed although the library's ReadScreen2 takes its place.
  const std::vector<std::string> expected = {
      "ChangeWindow",    "CloseDLL",   "InitiateGFX",   "ProcessDList",        "ProcessRDPList",
      "RomClosed",       "RomOpen",    "ShowCFB",       "UpdateScreen",        "ViStatusChanged",
      "ViWidthChanged",  "MoveScreen", "CaptureScreen", "ReadScreen",          "qve_get_video_size",
      "qve_read_video2", "FBRead",     "FBWrite",       "FBGetFrameBufferInfo"};
  std::vector<std::string> logged;
  for (const LogLine& l : host.logs())
    if (l.text.starts_with("Substituting dummy function for ")) {
      EXPECT_EQ(l.logger, FrontendLogger::View);
      EXPECT_EQ(l.level, FrontendLogLevel::Info);
      logged.push_back(l.text.substr(std::strlen("Substituting dummy function for ")));
    }
  EXPECT_EQ(logged, expected);
  EXPECT_EQ(host.lines(FrontendLogger::View, "Initiating video plugin...").size(), 1u);

  const VanticSpecFuncs::Video& v = host_table().video;
  // The newer read-screen export stands in for the old one.
  EXPECT_EQ(v.ReadScreen, platform::library_symbol(fx.handle(), "ReadScreen2"));
  // A substitution line was logged for these two as well, but their entries are null rather than
  // callable, so a caller has to test them first.
  EXPECT_EQ(v.qve_get_video_size, nullptr);
  EXPECT_EQ(v.qve_read_video2, nullptr);
  // Substitutes are callable.
  v.ProcessDList();
  v.UpdateScreen();
  v.FBRead(0);
  v.MoveScreen(1, 2);
  v.CaptureScreen("x");
  // No call is recorded, so none of the substitutes above reached the library.
  EXPECT_EQ(fx.calls(), "");

  // Only the outdated frame-read export: the plugin still runs, with one dialog.
  const std::vector<Dialog> dialogs = host.dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(
      dialogs[0].text,
      "The plugin Fixture Classic is incompatible with this version of Quillon and may not work properly.");
  EXPECT_EQ(dialogs[0].title, "Plugin Incompatibility");
  EXPECT_EQ(dialogs[0].tone, CoreMessageTone::Error);
  EXPECT_EQ(dialogs[0].owner, 0u);

  // No DllCrtFree: the run-time library the plugin imports (msvcrt under Windows); natively the
  // host's own.
#if defined(_WIN32)
  EXPECT_EQ(v.free_function, reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), "free")));
  // GetProcAddress gives null for a name it can't find, and two nulls would satisfy the comparison
  // above.
  EXPECT_NE(v.free_function, nullptr);
#else
  EXPECT_EQ(v.free_function, reinterpret_cast<void*>(&std::free));
#endif
}

TEST_F(ClassicInterface, VideoRecordAsReceived) {
  // The setting has to be in place before initiate, which puts the status bar's handle or 0 into
  // slot 1. Each round loads the library anew, and the rest of the record must not change with the
  // setting.
  for (int statusbar : {1, 0}) {
    SCOPED_TRACE(statusbar ? "status bar on" : "status bar off");
    host.config.is_statusbar_enabled = statusbar;
    FixtureLibrary fx("classic_full");
    std::unique_ptr<Plugin> plugin = load_as(fx, vantic_type_video);
    plugin->initiate(host_table());
    EXPECT_TRUE(host.lines(FrontendLogger::View, "Substituting").empty());
    EXPECT_TRUE(host.dialogs().empty());

    // log() returns an owning pointer, a temporary here, so slots has to copy the record out
    // before the statement ends.
    const std::vector<uint64_t> got = slots(fx.log()->gfx);
    std::vector<uint64_t> want = {main_window_handle, statusbar ? statusbar_handle : 0, 1,
                                  address(host.ctx.rom), address(host.ctx.rdram), address(host.ctx.SP_DMEM),
                                  address(host.ctx.SP_IMEM),
                                  // MI_INTR: the MI block + 16 bytes.
                                  word(host.ctx.MI_register, 4)};
    // The record skips some words of this block: eight pointers, at byte offsets 0, 4, 8, 16, 32,
    // 36, 40 and 44. The VI block after it is taken without gaps, 14 words in a row.
    for (size_t w : {0, 1, 2, 4, 8, 9, 10, 11}) want.push_back(word(host.ctx.dpc_register, w));
    for (size_t w = 0; w < 14; ++w) want.push_back(word(host.ctx.vi_register, w));
    // 8 fixed slots, 8 DPC words and 14 VI words make 30. The one extra slot is the
    // interrupt-check function, whose address the test has no name for; it is checked for non-null
    // and then called.
    ASSERT_EQ(got.size(), want.size() + 1);
    // Slot 2 holds a field narrower than its slot, so only the low half is compared; the upper
    // half is padding.
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(i == 2 ? got[i] & 0xFFFFFFFF : got[i], want[i]) << "offset " << i * 8;
    EXPECT_NE(got.back(), 0u) << "the interrupt-check function";
    fx.log()->gfx.check_interrupts();

    const VanticSpecFuncs::Video& v = host_table().video;
    EXPECT_EQ(reinterpret_cast<void*>(v.ProcessDList), platform::library_symbol(fx.handle(), "ProcessDList"));
    EXPECT_EQ(v.ReadScreen, platform::library_symbol(fx.handle(), "ReadScreen"));
    EXPECT_EQ(v.free_function, platform::library_symbol(fx.handle(), "DllCrtFree"));
    int32_t w = 0, h = 0;
    v.qve_get_video_size(&w, &h);
    // The size comes from the library's own export, since no substitution was logged.
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(320, 240));
  }
}

TEST_F(ClassicInterface, AudioRecordHidesInterruptAndStatusBehindOneScratchWord) {
  FixtureLibrary fx("classic_full");
  std::unique_ptr<Plugin> plugin = load_as(fx, vantic_type_audio);
  plugin->initiate(host_table());
  EXPECT_EQ(host.lines(FrontendLogger::View, "Initiating audio plugin...").size(), 1u);

  const std::vector<uint64_t> got = slots(fx.log()->audio);
  ASSERT_EQ(got.size(), 15u);
  // Slots 7 and 11 must hold the same address: want takes got[7] for both, so slot 7 is compared
  // with itself and slot 11 with slot 7. Slot 11 sits where word 3 of the AI block would come,
  // between words 2 and 4. A plugin writing through either pointer changes the shared word and
  // leaves the core's registers as they are.
  const std::vector<uint64_t> want = {main_window_handle,
                                      instance_handle,
                                      1,
                                      address(host.ctx.rom),
                                      address(host.ctx.rdram),
                                      address(host.ctx.SP_DMEM),
                                      address(host.ctx.SP_IMEM),
                                      got[7],
                                      word(host.ctx.ai_register, 0),
                                      word(host.ctx.ai_register, 1),
                                      word(host.ctx.ai_register, 2),
                                      got[7],
                                      word(host.ctx.ai_register, 4),
                                      word(host.ctx.ai_register, 5)};
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(i == 2 ? got[i] & 0xFFFFFFFF : got[i], want[i]) << "offset " << i * 8;
  // The scratch word is the host's own, not a register of the core.
  for (const auto& block : host.blocks)
    EXPECT_FALSE(got[7] >= address(block) && got[7] < address(block + std::size(block)));
  // A null pointer would pass the range check above, so it is ruled out here.
  EXPECT_NE(got[7], 0u);
  // The last slot lies past the end of want and is checked on its own.
  EXPECT_NE(got[14], 0u);

  // The system type reaches the plugin as 1 for PAL and 0 otherwise.
  VanticSpecFuncs::Audio& a = host_table().audio;
  a.AiDacrateChanged(CoreSystemType::PAL);
  EXPECT_EQ(fx.log()->dacrate, 1);
  a.AiDacrateChanged(CoreSystemType::NTSC);
  EXPECT_EQ(fx.log()->dacrate, 0);
  EXPECT_EQ(a.AiReadLength(), 77u);
  EXPECT_NE(a.AiUpdate, nullptr);

  // Without the exports: no audio thread entry, a zero length.
  FixtureLibrary bare("classic_min");
  std::unique_ptr<Plugin> minimal = load_as(bare, vantic_type_audio);
  // a refers into the host table itself, so after this second initiation it shows the entries of
  // the minimal plugin.
  minimal->initiate(host_table());
  EXPECT_EQ(a.AiUpdate, nullptr);
  EXPECT_EQ(a.AiReadLength(), 0u);
  a.AiDacrateChanged(CoreSystemType::PAL);
}

TEST_F(ClassicInterface, InputRecordsByVersionAndTheControllersTheyReport) {
  struct Case {
    const char* variant;
    uint16_t version;
  };
  // The two versions learn about the host differently. 0x0101 receives a record with both handles,
  // the ROM and the pointer to the controls; for 0x0100 the log keeps the window apart from that
  // record.
  for (const Case& c : {Case{"classic_full", 0x0101}, Case{"classic_old_input", 0x0100}}) {
    SCOPED_TRACE(c.variant);
    // No expected controller holds a 9, so a field that initiate fails to write is caught by the
    // comparison below.
    for (CoreControllerInfo& info : host.params.controllers) info = {9, 9, 9};
    FixtureLibrary fx(c.variant);
    fx.answers.spec_version = c.version;
    std::unique_ptr<Plugin> plugin = load_as(fx, vantic_type_input);
    plugin->initiate(host_table());

    const std::unique_ptr<FixtureLog> log = fx.log();
    ASSERT_NE(log->controls_pointer, nullptr);
    for (const VanticControl& seen : log->controls_seen) {
      EXPECT_EQ(seen.present, 0);  // zeroed before the call
      EXPECT_EQ(seen.pak, 0);
    }
    if (c.version == 0x0101) {
      const std::vector<uint64_t> got = slots(log->control_info);
      EXPECT_EQ(got[0], main_window_handle);
      EXPECT_EQ(got[1], instance_handle);
      EXPECT_EQ(got[2] & 0xFFFFFFFF, 1u);
      EXPECT_EQ(got[3], address(host.ctx.rom));
      EXPECT_EQ(got[4], address(log->controls_pointer));
    } else {
      EXPECT_EQ(log->control_window, main_window_handle);
    }
    // Non-zero flags become 1; a pak kind outside 2-5 becomes 1 (none).
    const CoreControllerInfo want[4] = {{1, 0, 1}, {1, 1, 2}, {0, 0, 3}, {0, 1, 5}};
    // An absent controller keeps its other fields: index 2 has pak 3, and index 3 has raw_data 1
    // and pak 5, although neither is present.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(host.params.controllers[i].present, want[i].present) << i;
      EXPECT_EQ(host.params.controllers[i].raw_data, want[i].raw_data) << i;
      EXPECT_EQ(host.params.controllers[i].pak, want[i].pak) << i;
    }
    // The start value differs from the answer in its upper half too, so 0xCAFE shows that the
    // whole word was overwritten. The new answer takes effect through apply, without loading the
    // library again.
    CoreButtons keys{0x12345678};
    fx.answers.keys = 0xCAFE;
    fx.apply();
    host_table().input.GetKeys(2, &keys);
    EXPECT_EQ(keys.value, 0xCAFEu);
  }
}

TEST_F(ClassicInterface, RspRecordCarriesTheEntriesInstalledBeforeIt) {
  VanticSpecFuncs& table = host_table();
  // The RSP record takes these four entries from the table during initiate, so whatever should
  // reach the plugin has to be installed beforehand.
  table.video.ProcessDList = &test_process_dlist;
  table.audio.ProcessAList = &test_process_alist;
  table.video.ProcessRDPList = &test_process_rdp_list;
  table.video.ShowCFB = &test_show_cfb;

  FixtureLibrary fx("classic_full");
  std::unique_ptr<Plugin> plugin = load_as(fx, vantic_type_rsp);
  plugin->initiate(table);
  EXPECT_EQ(host.lines(FrontendLogger::View, "Initiating RSP plugin...").size(), 1u);

  const std::unique_ptr<FixtureLog> log = fx.log();
  // The count is 4 when a plugin is initiated for a game and 0 at configuration time.
  EXPECT_EQ(log->rsp_cycle_count, 4u);
  const std::vector<uint64_t> got = slots(log->rsp);
  ASSERT_EQ(got.size(), 28u);
  // want is built in record order: 6 fixed slots, 7 SP words, the RSP word, SP word 12 and 8 DPC
  // words make 23, so the interrupt check lands in slot 23 and the four installed entries in slots
  // 24 to 27.
  std::vector<uint64_t> want = {0,
                                1,
                                address(host.ctx.rdram),
                                address(host.ctx.SP_DMEM),
                                address(host.ctx.SP_IMEM),
                                word(host.ctx.MI_register, 4)};
  for (size_t w : {0, 1, 2, 3, 5, 10, 11}) want.push_back(word(host.ctx.sp_register, w));
  // This word from another block comes between SP words 11 and 12, so the SP words can't be pushed
  // in one loop.
  want.push_back(word(host.ctx.rsp_register, 0));
  want.push_back(word(host.ctx.sp_register, 12));
  for (size_t w : {0, 1, 2, 4, 8, 9, 10, 11}) want.push_back(word(host.ctx.dpc_register, w));
  // Compared with itself just to keep the later slots in place; the check that counts is the one
  // for non-zero after the loop.
  want.push_back(got[23]);  // the interrupt-check function
  want.push_back(address(reinterpret_cast<void*>(&test_process_dlist)));
  want.push_back(address(reinterpret_cast<void*>(&test_process_alist)));
  want.push_back(address(reinterpret_cast<void*>(&test_process_rdp_list)));
  want.push_back(address(reinterpret_cast<void*>(&test_show_cfb)));
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(i == 1 ? got[i] & 0xFFFFFFFF : got[i], want[i]) << "offset " << i * 8;
  EXPECT_NE(got[23], 0u);
  // 1005 for 5 is the library's own answer; the substitute would give back 5.
  EXPECT_EQ(table.rsp.DoRspCycles(5), 1005u);

  // Without DoRspCycles the core's call returns the cycle count it passed.
  FixtureLibrary bare("classic_min");
  std::unique_ptr<Plugin> minimal = load_as(bare, vantic_type_rsp);
  minimal->initiate(table);
  EXPECT_EQ(table.rsp.DoRspCycles(123), 123u);
  EXPECT_EQ(host.lines(FrontendLogger::View, "Substituting dummy function for DoRspCycles").size(), 1u);
}

TEST_F(ClassicInterface, ConfigurationInitiatesAndClosesEveryLibraryButTheRunningGamesOwn) {
  FixtureLibrary fx("classic_full");
  std::unique_ptr<Plugin> plugin = load_as(fx, vantic_type_video);

  plugin->config(0x55);
  // With no game running the library is brought up for the dialog alone: initiated, shown, closed,
  // in that order.
  EXPECT_EQ(fx.calls(), "InitiateGFX DllConfig CloseDLL ");
  std::unique_ptr<FixtureLog> log = fx.log();
  EXPECT_EQ(log->config_parent, 0x55u);
  // The configuration-time record: both windows are the status bar, everything else zero.
  const std::vector<uint64_t> got = slots(log->gfx);
  EXPECT_EQ(got[0], statusbar_handle);
  EXPECT_EQ(got[1], statusbar_handle);
  for (size_t i = 2; i < got.size(); ++i) EXPECT_EQ(got[i], 0u) << "offset " << i * 8;

  fx.reset();
  plugin->test(0);
  plugin->about(0);
  // Each dialog has a full cycle of its own, so nothing stays initiated from one to the next.
  EXPECT_EQ(fx.calls(), "InitiateGFX DllTest CloseDLL InitiateGFX DllAbout CloseDLL ");

  // A running game has its own plugin initiated already.
  plugin->initiate(host_table());
  host.launched = true;
  host.paused = true;
  host.pause_reached = true;
  // Drops the record of the initiation above, so that the dialog's calls stand alone.
  fx.reset();
  plugin->config(0x55);
  // There is no CloseDLL either: closing here would shut down the plugin the game is still using.
  EXPECT_EQ(fx.calls(), "DllConfig ");
  // ... once the emulation has paused: a pause that did not happen refuses the dialog.
  host.paused = false;
  fx.reset();
  host.clear();
  plugin->config(0x55);
  plugin->test(0x55);
  EXPECT_EQ(fx.calls(), "");
  // One dialog for each refused call, and neither reached the library.
  EXPECT_EQ(host.dialogs().size(), 2u);
  // Another library of the type was never initiated: it is, for its dialog, as with no game, and the
  // game's plugin is left alone.
  const fs::path copy = test_paths::scratch_dir("classic_config") / ("other" + fx.path.extension().string());
  // A copy under another path is loaded as a separate library with a state of its own; opening the
  // same path again would give the one already loaded.
  fs::copy_file(fx.path, copy, fs::copy_options::overwrite_existing);
  FixtureLibrary other(copy);
  std::unique_ptr<Plugin> stranger = load_as(other, vantic_type_video);
  fx.reset();
  stranger->config(0x56);
  stranger->test(0);
  EXPECT_EQ(other.calls(), "InitiateGFX DllConfig CloseDLL InitiateGFX DllTest CloseDLL ");
  EXPECT_EQ(fx.calls(), "");
  // The other library's initiations were for its dialogs only: the host table still runs the
  // game's plugin.
  EXPECT_TRUE(host_table_runs(PluginType::Video, *plugin));
  // With the game gone, config initiates the library again, which the failing answer below depends
  // on.
  host.launched = false;

  // A zero answer of the configuration-time initiation is reported.
  fx.answers.initiate_result = 0;
  fx.apply();
  plugin->config(0);
  // The two refusals from before are not counted: load_as cleared them when it loaded the other
  // library.
  ASSERT_EQ(host.dialogs().size(), 1u);
  EXPECT_EQ(host.dialogs()[0].text, "Couldn't initialize video plugin.");
  EXPECT_EQ(host.dialogs()[0].title, "Core");
  EXPECT_EQ(host.dialogs()[0].tone, CoreMessageTone::Info);
}

// Each block has its own library and plugin. The plugin is declared last and so is destroyed
// first, while its library object still exists, and load_as clears the dialogs left by the block
// before.
TEST_F(ClassicInterface, ConfigurationTimeRecordsOfTheOtherTypes) {
  {
    // Spec 0x0101 input plugins get four zeroed scratch records to write into, not a null pointer.
    FixtureLibrary fx("classic_full");
    std::unique_ptr<Plugin> plugin = load_as(fx, vantic_type_input);
    plugin->config(0);
    const std::unique_ptr<FixtureLog> log = fx.log();
    EXPECT_EQ(fx.calls(), "InitiateControllers DllConfig CloseDLL ");
    ASSERT_NE(log->controls_pointer, nullptr);
    EXPECT_EQ(log->control_info.main_window, 0u);
    EXPECT_EQ(log->controls_seen[0].present, 0);
    // Nothing reaches the core's records.
    EXPECT_EQ(host.params.controllers[0].present, 0);
  }
  {
    FixtureLibrary fx("classic_old_input");
    fx.answers.spec_version = 0x0100;
    std::unique_ptr<Plugin> plugin = load_as(fx, vantic_type_input);
    plugin->config(0);
    // Here the main window is passed even for configuration, unlike the record above, whose window
    // is 0.
    EXPECT_EQ(fx.log()->control_window, main_window_handle);
    EXPECT_NE(fx.log()->controls_pointer, nullptr);
  }
  {
    FixtureLibrary fx("classic_full");
    std::unique_ptr<Plugin> plugin = load_as(fx, vantic_type_rsp);
    plugin->config(0);
    const std::unique_ptr<FixtureLog> log = fx.log();
    EXPECT_EQ(log->rsp_cycle_count, 0u);
    // Even the memory pointers are null in this record, so a plugin can't reach the core's memory
    // through them.
    EXPECT_EQ(log->rsp.rdram, nullptr);
  }
  {
    FixtureLibrary fx("classic_full");
    fx.answers.initiate_result = 0;
    std::unique_ptr<Plugin> plugin = load_as(fx, vantic_type_audio);
    plugin->config(0);
    ASSERT_EQ(host.dialogs().size(), 1u);
    EXPECT_EQ(host.dialogs()[0].text, "Couldn't initialize audio plugin.");
  }
  {
    // Nothing to show: a dialog for the configuration, silence for test and about.
    FixtureLibrary fx("classic_min");
    std::unique_ptr<Plugin> plugin = load_as(fx, vantic_type_video);
    plugin->config(0x66);
    plugin->test(0x66);
    plugin->about(0x66);
    ASSERT_EQ(host.dialogs().size(), 1u);
    EXPECT_EQ(host.dialogs()[0].text, "'Fixture Classic' has no configuration.");
    EXPECT_EQ(host.dialogs()[0].title, "Plugin");
    EXPECT_EQ(host.dialogs()[0].tone, CoreMessageTone::Error);
    // The owner is the window passed to config, whereas the incompatibility dialog at initiation
    // has none.
    EXPECT_EQ(host.dialogs()[0].owner, 0x66u);
  }
}

// A screenshot through the classic export that stays inside the plugin until the test lets it go.
HeldCall* g_screenshot = nullptr;
// A plain function pointer can't capture anything, so the call to block on comes through
// g_screenshot, which is set before the thread starts and cleared once both threads have ended.
void held_capture_screen(const char*) {
  g_screenshot->hold();
}

TEST_F(ClassicInterface, AScreenshotIntoTheOldPluginKeepsItsLibraryWhileAStartReplacesIt) {
  // The GUI thread takes a screenshot through the classic plugin while a ROM start on a worker
  // initiates the next plugin and drops the old one: the old library stays until the call returns.
  FixtureLibrary fx("classic_full");
  FixtureLibrary other("classic_min");
  std::unique_ptr<Plugin> old = load_as(fx, vantic_type_video);
  old->initiate(host_table());
  std::unique_ptr<Plugin> next = load_as(other, vantic_type_video);
  // With both frame-read entries null, save_screenshot goes through CaptureScreen, which now
  // blocks. The entries are replaced after old is initiated, because initiate writes the table and
  // would undo them.
  host_table().video.qve_read_video2 = nullptr;
  host_table().video.qve_get_video_size = nullptr;
  host_table().video.CaptureScreen = &held_capture_screen;
  HeldCall held;
  g_screenshot = &held;
  const fs::path folder = test_paths::scratch_dir("classic_screenshot");
  std::thread gui([&] { PluginUtil::save_screenshot(folder); });
  // The screenshot must be inside the call before the worker starts, or the start would find
  // nothing to wait for.
  ASSERT_TRUE(held.wait_entered());
  std::atomic<bool> unloaded{false};
  std::thread worker([&] {
    // These two steps replace the table's entries and drop the old plugin; unloaded is set only
    // after both, so it stays false as long as either one waits.
    next->initiate(host_table());
    old.reset();
    unloaded = true;
  });
  // The log line proves that the worker has reached the wait. Without it, unloaded could be false
  // merely because the worker had not got that far.
  EXPECT_TRUE(host.wait_for_line(FrontendLogger::View, "[Plugin] Waiting for 1 call(s) into ", std::chrono::seconds(10)))
      << "the start went on without waiting for the screenshot inside the old plugin";
  EXPECT_FALSE(unloaded);
  // Release has to come before the joins: the GUI thread is held in the call and the worker waits
  // for it, so joining first would hang.
  held.release();
  gui.join();
  worker.join();
  EXPECT_TRUE(unloaded);
  // held is local to this test, so the global pointer must not outlive it.
  g_screenshot = nullptr;
  next.reset();
}

}  // namespace
