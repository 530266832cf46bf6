// The audio plugin's events, settings file and AI entries on SDL's dummy driver.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "plugins/audio/orvo_audio.h"
#include "plugins/builtin_exports.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// The host callbacks below capture nothing, so what they read and write lives at namespace scope.
// SetUp resets it for each test.
std::vector<std::string> g_info, g_errors;
std::string g_folder;
int32_t g_speed = int32_t(CoreSpeedMode::Normal);

// Works in two calls: a null buffer asks for the size needed, terminator included, and the second
// call copies. A six-character folder needs 7 bytes; with a smaller buffer the result is 0 and
// nothing is written.
size_t copy_folder(char* buffer, size_t size) {
  if (!buffer) return g_folder.size() + 1;
  if (size < g_folder.size() + 1) return 0;
  std::memcpy(buffer, g_folder.c_str(), g_folder.size() + 1);
  return g_folder.size() + 1;
}

VireoSpec::Event event(uint8_t type, void* payload = nullptr) {
  VireoSpec::Event e{};
  e.type = type;
  e.payload = payload;
  return e;
}

// Attaches the plugin before each test and closes it afterwards. Host services, registers and
// RDRAM are members of the fixture, so they stay alive until after TearDown.
class AudioDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL reads the driver hint when its audio starts, so it has to be set before a ROM is opened.
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    folder_ = test_paths::scratch_dir("audio_device");
    g_folder = folder_.string();
    g_info.clear();
    g_errors.clear();
    g_speed = int32_t(CoreSpeedMode::Normal);
    rdram_ = std::make_unique<uint32_t[]>(orvo_audio::RDRAM_BYTES / 4);  // exactly RDRAM: ASan sees past it
    std::memset(ai_, 0, sizeof ai_);
    host_ = VireoHostServices{};
    host_.rdram = rdram_.get();
    host_.ai_register = ai_;
    host_.log_info = [](const char* t) { g_info.emplace_back(t); };
    host_.log_error = [](const char* t) { g_errors.emplace_back(t); };
    host_.get_speed_mode = [] { return g_speed; };
    host_.copy_app_data_path = &copy_folder;
    // Comes last, when host_ has been filled in, because attach hands the plugin its address.
    VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_attach, &host_));
  }
  void TearDown() override {
    // The plugin is shut down before the folder is deleted and before the fixture's memory goes
    // away.
    VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_close));
    orvo_audio_shutdown();
    // With an error_code, remove_all reports a failed delete there rather than throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // Binary mode keeps the bytes exactly as given. The temporary stream closes at the end of the
  // statement, so the text is on disk before the next event makes the plugin read it.
  void write_settings(const std::string& text) {
    std::ofstream(folder_ / "OrvoAudio.json", std::ios::binary) << text;
  }
  std::string read_settings() {
    std::ifstream in(folder_ / "OrvoAudio.json", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path folder_;
  std::unique_ptr<uint32_t[]> rdram_;
  uint32_t ai_[8];
  VireoHostServices host_;
};

// The saved form byte for byte: keys in alphabetical order, two-space indent and a newline at the
// end.
const char* k_defaults =
    "{\n  \"swap_channels\": false,\n  \"sync_audio\": false,\n  \"volume_db\": 100\n}\n";

TEST_F(AudioDevice, EventsOpenReopenAndClose) {
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_rom_open));
  ASSERT_TRUE(orvo_audio_is_open()) << (g_errors.empty() ? "" : g_errors[0]);
  ASSERT_FALSE(g_info.empty());
  // The buffer size depends on the device, so only the text around it is compared.
  EXPECT_EQ(g_info[0].rfind("Opened default audio device, buffer size = ", 0), 0u) << g_info[0];
  EXPECT_NE(g_info[0].find(", target = 8192"), std::string::npos);
  EXPECT_EQ(read_settings(), k_defaults);  // a missing file is written with the defaults

  // A second ROM start reopens with the file as it is now.
  write_settings(R"({"swap_channels": true, "sync_audio": false, "volume_db": 300})");
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_rom_open));
  EXPECT_TRUE(orvo_audio_is_open());
  // One line is logged per successful open, so a second line shows that the device really was
  // reopened.
  EXPECT_EQ(g_info.size(), 2u);
  write_settings(R"({"swap_channels": false, "sync_audio": 1, "volume_db": 100})");
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_rom_open));
  // The device was open when this event arrived. A bad file therefore closes it and doesn't leave
  // the old stream running.
  EXPECT_FALSE(orvo_audio_is_open());
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0], "Exception at InitiateAudio(): type must be boolean, but is number");

  write_settings("");
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_rom_open));
  EXPECT_TRUE(orvo_audio_is_open());
  EXPECT_EQ(read_settings(), k_defaults);  // an empty file is filled
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_rom_closed));
  EXPECT_FALSE(orvo_audio_is_open());
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_rom_closed));  // closing twice is harmless
}

TEST_F(AudioDevice, SyntaxErrorLeavesTheDeviceClosed) {
  write_settings("{\"swap_channels\": ");
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_rom_open));
  EXPECT_FALSE(orvo_audio_is_open());
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].rfind("Exception at InitiateAudio(): ", 0), 0u) << g_errors[0];
  EXPECT_EQ(read_settings(), "{\"swap_channels\": ");  // the user's file is kept as it was
}

// Attaches are counted: SetUp makes one and this test a second. The first close brings the count
// to 1 and the stream stays open, the second brings it to 0 and closes it.
TEST_F(AudioDevice, CloseAtAttachCountZeroClosesTheDevice) {
  // A second attach (the host initiates again) and one close keep the device open.
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_attach, &host_));
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_rom_open));
  ASSERT_TRUE(orvo_audio_is_open());
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_close));
  EXPECT_TRUE(orvo_audio_is_open());
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_close));
  EXPECT_FALSE(orvo_audio_is_open());
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_attach, &host_));  // for TearDown's close
}

TEST_F(AudioDevice, AiBuffersAndDacRate) {
  VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_rom_open));
  ASSERT_TRUE(orvo_audio_is_open());
  // The rate in use before the game has set the DAC register.
  EXPECT_EQ(orvo_audio_testing::input_rate(), 33600);
  // The rate is the clock divided by the register plus one: 48681812 / 1024 gives 47540 after
  // truncation.
  ai_[4] = 0x3FF;
  VireoBuiltinOrvoAudioAIDacrateChanged(0);
  EXPECT_EQ(orvo_audio_testing::input_rate(), 47540);
  // Adding one to this value wraps to 0, which can't be a divisor, so the current rate is kept and
  // nothing is logged.
  ai_[4] = 0xFFFFFFFF;
  VireoBuiltinOrvoAudioAIDacrateChanged(1);
  EXPECT_EQ(orvo_audio_testing::input_rate(), 47540);
  // A register past the clock gives 0 Hz, which the stream refuses: logged, the rate kept.
  ai_[4] = 0x7FFFFFFF;
  VireoBuiltinOrvoAudioAIDacrateChanged(0);
  EXPECT_EQ(orvo_audio_testing::input_rate(), 47540);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].rfind("Exception at AiDacrateChanged(): ", 0), 0u) << g_errors[0];
  g_errors.clear();

  // Fills the buffer used below: word index 0x1000 is byte address 0x4000, and 0x100 words are
  // 0x400 bytes, matching ai_[0] and ai_[1].
  for (uint32_t i = 0; i < 0x100; ++i) rdram_[0x1000 + i] = 0x10002000u + i;
  ai_[0] = 0x4000;
  ai_[1] = 0x400;
  // The same buffer is offered twice and only the speed mode differs. Ultra fast forward discards
  // it, while plain fast forward still queues it.
  g_speed = int32_t(CoreSpeedMode::UltraFastForward);
  VireoBuiltinOrvoAudioAILenChanged();
  EXPECT_EQ(orvo_audio_testing::stream_available(), 0);
  g_speed = int32_t(CoreSpeedMode::FastForward);
  VireoBuiltinOrvoAudioAILenChanged();
  EXPECT_GT(orvo_audio_testing::stream_available(), 0);

  // The last 8 bytes of RDRAM at most: nothing past it is read (ASan checks).
  ai_[0] = 0xFFFFF8;
  // The address masks to 0x7FFFF8, 8 bytes before the end of the 8 MiB, so a length of 0x3FFF8 has
  // to be cut to 8.
  ai_[1] = 0x3FFF8;
  VireoBuiltinOrvoAudioAILenChanged();
  ai_[0] = 0xFFFFFFFF;
  ai_[1] = 0xFFFFFFFF;
  VireoBuiltinOrvoAudioAILenChanged();
  // gtest evaluates the streamed message only on failure, so g_errors[0] isn't touched while the
  // vector is empty.
  EXPECT_TRUE(g_errors.empty()) << g_errors[0];
}

// The stream takes only whole frames: a silence block cut mid-frame would make every fill fail.
TEST_F(AudioDevice, SilenceIsWholeFramesAndTheMapUndoesTheHostOrder) {
  for (const char* rate : {"47540", "48000", "44100", "22050"}) {
    // The device takes its frequency from this hint when it opens, so each rate needs its own open
    // and close.
    SDL_SetHint(SDL_HINT_AUDIO_FREQUENCY, rate);
    VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_rom_open));
    ASSERT_TRUE(orvo_audio_is_open()) << rate;
    EXPECT_GT(orvo_audio_testing::silence_bytes(), 0u) << rate;
    // A frame is 4 bytes, one 16-bit sample for each of two channels.
    EXPECT_EQ(orvo_audio_testing::silence_bytes() % 4, 0u) << rate;
    EXPECT_EQ(orvo_audio_testing::channel_map(), (std::vector<int>{1, 0})) << rate;
    VireoBuiltinOrvoAudioProcessEvent(event(VireoSpec::event_rom_closed));
  }
  // Hints hold for the whole process and would otherwise set the rate for later tests too.
  SDL_ResetHint(SDL_HINT_AUDIO_FREQUENCY);
}

TEST_F(AudioDevice, EntriesDoNothingWhileClosed) {
  // A length other than zero, so that the closed device is the reason nothing happens and not an
  // empty buffer.
  ai_[1] = 0x400;
  VireoBuiltinOrvoAudioAILenChanged();
  VireoBuiltinOrvoAudioAIDacrateChanged(0);
  EXPECT_FALSE(orvo_audio_is_open());
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(AudioDevice, FailedSaveKeepsTheFile) {
  write_settings(k_defaults);
  orvo_audio::AudioConfig c;
  c.volume_db = 5;
  fs::path blocked = folder_ / "blocked";
  fs::create_directories(blocked);
  // copy_folder reads g_folder at each call, so changing it redirects the next save without
  // another attach.
  g_folder = (blocked / "missing" / "deeper").string();  // no such folder: the write fails
  EXPECT_FALSE(orvo_audio_save_settings(c));
  g_folder = folder_.string();
  EXPECT_EQ(read_settings(), k_defaults);
  EXPECT_TRUE(orvo_audio_save_settings(c));
  EXPECT_EQ(orvo_audio_load_settings().volume_db, 5);
}

// Uses no fixture, since metadata and export table can be read without attaching a host.
TEST(AudioExports, MetadataAndExportRow) {
  VireoPluginMetadata m;
  VireoBuiltinOrvoAudioGetMetadata(&m);
  EXPECT_EQ(m.type, 1);
  EXPECT_STREQ(m.name, "Orvo Audio");
  EXPECT_EQ(std::string(m.description).rfind("Built-in plugin for Quillon.\n\n", 0), 0u);
  const BuiltinPluginRow* row = builtin_plugin_row(PluginType::Audio, false);
  ASSERT_NE(row, nullptr);
  std::vector<std::string> names;
  for (const BuiltinExport& e : row->exports)
    if (e.name && *e.name) names.emplace_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"VireoGetMetadata", "VireoProcessEvent", "VireoAIDacrateChanged",
                                             "VireoAILenChanged", "VireoShowConfig"}));
}

}  // namespace
