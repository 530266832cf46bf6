// The plugin's exports: attach and detach counting, the event watch, controller information, the
// frame clock, the windows query and out-of-range controllers.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "plugins/input/controller_window.h"
#include "plugins/input/input_devices.h"
#include "plugins/input/input_events.h"
#include "plugins/input/input_window_host.h"
#include "plugins/input/orvo_input.h"
#include "tests/input/input_host_fixture.h"
#include "tests/support/sdl_joysticks.h"
#include "tests/support/test_paths.h"

namespace {

void push_joystick_added() {
  SDL_Event ev{};
  ev.type = SDL_EVENT_JOYSTICK_ADDED;
  SDL_PushEvent(&ev);
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
}

// A hot-plug event handled with a preferred device that is not there logs this once.
size_t not_connected_warnings() {
  size_t n = 0;
  for (const auto& l : input_test::logs()) n += l == "W Configured input device is not connected";
  return n;
}

VireoSpec::Event event(uint8_t type, void* payload = nullptr) {
  VireoSpec::Event e{};
  e.type = type;
  e.payload = payload;
  return e;
}

class EntryPoints : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test_sdl::init_joysticks()) << SDL_GetError(); }
  static void TearDownTestSuite() { SDL_Quit(); }
  void SetUp() override {
    input_test::install_host(test_paths::scratch_dir("input_entry"));
    services = *input_host_services();
    while (input_attach_count() > 0) VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_close));
  }
  VireoHostServices services{};
};

TEST_F(EntryPoints, MetadataNamesThePlugin) {
  VireoPluginMetadata m;
  std::memset(&m, 0x55, sizeof m);
  VireoBuiltinOrvoInputGetMetadata(&m);
  EXPECT_EQ(m.type, 2);
  EXPECT_STREQ(m.name, "Orvo Input");
  EXPECT_EQ(std::string(m.description).rfind("Built-in plugin for Quillon.\n\n", 0), 0u);
}

TEST_F(EntryPoints, AttachesAreCountedAndTheLastDetachReleases) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.name = "Pad";
  SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  ASSERT_NE(id, 0u);
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_attach, &services));
  input_open_selected_device(id);
  input_config_save();
  VireoBuiltinOrvoInputShowConfig(VireoConfigParams{});
  EXPECT_TRUE(input_event_watch_installed());
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_attach, &services));
  EXPECT_EQ(input_attach_count(), 2);
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_close));
  EXPECT_TRUE(input_host_has_font());
  EXPECT_TRUE(input_event_watch_installed());
  EXPECT_TRUE(input_get_open_device_id());
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_close));
  EXPECT_FALSE(input_host_has_font());
  EXPECT_FALSE(input_event_watch_installed());
  EXPECT_FALSE(input_get_open_device_id());
  SDL_DetachVirtualJoystick(id);
}

// The watch goes in once, whether the dialog or the ROM open comes first, and the last detach
// takes it out: each hot-plug event then reaches the device handling exactly once, by the next poll,
// or not at all.
TEST_F(EntryPoints, TheEventWatchIsInstalledOnce) {
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_attach, &services));
  input_config().preferred_device_guid = SDL_GUID{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
  input_config_save();
  VireoBuiltinOrvoInputShowConfig(VireoConfigParams{});
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_rom_open));
  auto hot_plug_warnings = [] {
    input_test::logs().clear();
    push_joystick_added();
    input_timer_proc();
    return not_connected_warnings();
  };
  EXPECT_EQ(hot_plug_warnings(), 1u);
  // An event still waiting for its poll when the plugin closes goes with the watch: handling it
  // later would reopen a device after the last detach closed it.
  push_joystick_added();
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_rom_closed));
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_close));
  input_test::logs().clear();
  input_timer_proc();
  EXPECT_EQ(not_connected_warnings(), 0u);
  EXPECT_EQ(hot_plug_warnings(), 0u);
}

// SDL calls the watches holding its watch list's lock, and holds its joystick lock while it reports
// a device found by its own poll: a watch that asked SDL for its devices would wait, on a thread that
// pushes an event, for a thread that holds the joystick lock and may be waiting for the watch list.
TEST_F(EntryPoints, TheWatchReturnsWhileAnotherThreadHoldsSdlsJoystickLock) {
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_attach, &services));
  input_config().preferred_device_guid = SDL_GUID{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
  input_config_save();
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_rom_open));
  input_test::logs().clear();
  SDL_LockJoysticks();
  std::promise<void> returned;
  std::future<void> pushed = returned.get_future();
  std::thread pusher([&returned] {
    SDL_Event ev{};
    ev.type = SDL_EVENT_JOYSTICK_ADDED;
    SDL_PushEvent(&ev);
    returned.set_value();
  });
  const bool in_time = pushed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  SDL_UnlockJoysticks();
  pusher.join();
  EXPECT_TRUE(in_time) << "waited 10 s for SDL_PushEvent on another thread to return from the watch "
                          "while this thread held SDL's joystick lock";
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  // The event is handled all the same, by the next poll.
  input_test::logs().clear();
  input_timer_proc();
  EXPECT_EQ(not_connected_warnings(), 1u);
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_rom_closed));
}

// Stick motion that nobody takes for a while is bounded; a device change behind it still arrives.
TEST_F(EntryPoints, ADeviceChangeBehindAFloodOfStickMotionIsHandled) {
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_attach, &services));
  input_config().preferred_device_guid = SDL_GUID{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
  input_config_save();
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_rom_open));
  for (int i = 0; i < 5000; ++i) {
    SDL_Event ev{};
    ev.type = SDL_EVENT_JOYSTICK_AXIS_MOTION;
    ev.jaxis.value = static_cast<int16_t>(i);
    SDL_PushEvent(&ev);
    if (i % 100 == 0) SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
  }
  input_test::logs().clear();
  push_joystick_added();
  input_timer_proc();
  EXPECT_EQ(not_connected_warnings(), 1u);
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_rom_closed));
}

TEST_F(EntryPoints, ControllerInformationAndPaks) {
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_attach, &services));
  InputConfig& c = input_config();
  c.controller_active[1] = 1;
  c.controller_mempak[0] = 1;
  c.controller_mempak[1] = 1;
  c.controller_rumblepak[1] = 1;
  CoreControllerInfo info[4];
  std::memset(info, 0x7f, sizeof info);
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_controllers, info));
  const int want[4][3] = {{1, 0, 2}, {1, 0, 3}, {0, 0, 1}, {0, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(info[i].present, want[i][0]) << i;
    EXPECT_EQ(info[i].raw_data, want[i][1]) << i;
    EXPECT_EQ(info[i].pak, want[i][2]) << i;
  }
}

TEST_F(EntryPoints, FrameClockAndRanges) {
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_attach, &services));
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_rom_open));
  EXPECT_TRUE(input_event_watch_installed());
  const uint64_t before = input_frame_counter().load();
  CoreButtons k{};
  for (int c = 0; c < 4; ++c) VireoBuiltinOrvoInputReadController(c, nullptr);
  VireoBuiltinOrvoInputGetKeys(0, &k);
  EXPECT_EQ(input_frame_counter().load(), before);
  VireoBuiltinOrvoInputReadController(-1, nullptr);
  VireoBuiltinOrvoInputGetKeys(0, &k);
  VireoBuiltinOrvoInputGetKeys(1, &k);
  EXPECT_EQ(input_frame_counter().load(), before + 1);

  uint32_t held[4];
  for (int i = 0; i < 4; ++i) held[i] = input_window(i).held;
  std::memset(&k, 0x5a, sizeof k);
  VireoBuiltinOrvoInputGetKeys(7, &k);
  uint32_t word;
  std::memcpy(&word, &k, 4);
  EXPECT_EQ(word, 0x5a5a5a5au);
  VireoBuiltinOrvoInputSetKeys(-2, k);
  VireoBuiltinOrvoInputSetKeys(4, k);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(input_window(i).held, held[i]);

  uint64_t n = 0;
  VireoGetWindows(nullptr, &n);
  EXPECT_EQ(n, 4u);
  VireoGetWindows(nullptr, nullptr);
  VireoWindowEntry entries[4];
  std::memset(entries, 0x33, sizeof entries);
  VireoGetWindows(entries, nullptr);
  for (const auto& e : entries)
    for (uint8_t b : e.reserved) EXPECT_EQ(b, 0);
  VireoBuiltinOrvoInputProcessEvent(event(VireoSpec::event_rom_closed));
}

}  // namespace
