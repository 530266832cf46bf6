// What the front end takes from the active plugins: names, screenshots, the screen update, key and
// move messages, the plugins' windows.
#include <ctime>
#include <fstream>

#include "plugins/plugin_host.h"
#include "tests/plugins/plugin_test_host.h"

using namespace plugin_test;
namespace fs = std::filesystem;

namespace {

// Runs PluginUtil against a TestHost and fixture libraries that record the calls they get. A test
// copies a fixture, sets its answers, applies them, and only then lets run() select, load and
// initiate the plugins. It then usually resets the recorded calls, so that the comparison sees
// only what the function under test caused. Services a test replaces are changed in a copy of the
// current set, which is then installed whole.
class Services : public ::testing::Test {
 protected:
  void SetUp() override { folder = test_paths::scratch_dir("services"); }
  // Runs before the members are destroyed, so the plugins are released while the host's services
  // are still installed.
  void TearDown() override { PluginUtil::release_plugins(); }

  // A copy under its own name loads as a separate module with its own answers and call record, so
  // one variant can serve as video and input plugin in the same test.
  fs::path copy_fixture(const char* variant, const std::string& name) {
    const fs::path to = folder / (name + fixture_path(variant).extension().string());
    fs::copy_file(fixture_path(variant), to, fs::copy_options::overwrite_existing);
    return to;
  }
  void configure(const std::string& video, const std::string& audio, const std::string& input,
                 const std::string& rsp) {
    host.config.selected_video_plugin = video;
    host.config.selected_audio_plugin = audio;
    host.config.selected_input_plugin = input;
    host.config.selected_rsp_plugin = rsp;
  }
  // The selection must be in the config before load_plugins() reads it. A failed ASSERT_TRUE
  // leaves only this helper, and the calling test goes on.
  void run(const std::string& video, const std::string& input = "<builtin>/NoInput") {
    configure(video, "<builtin>/NoAudio", input, "");
    ASSERT_TRUE(PluginUtil::load_plugins());
    PluginUtil::initiate_plugins();
  }
  // Looks at one folder without descending, and in no particular order. The extension filter keeps
  // copied libraries and other files out of the count.
  static std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".bmp") out.push_back(e.path());
    return out;
  }
  static std::vector<uint8_t> read(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
  }

  TestHost host;
  fs::path folder;
};

TEST_F(Services, PluginNamesFitTheirBuffersWhole) {
  FixtureLibrary video(copy_fixture("vireo_full", "named_video"));
  const std::string name62(62, 'n');
  // 63 bytes are the 62 characters and the terminator.
  std::memcpy(video.answers.vireo_name, name62.c_str(), 63);
  video.apply();
  FixtureLibrary input(copy_fixture("vireo_full", "named_input"));
  input.answers.vireo_type = 2;
  const std::string name127(127, 'i');  // the longest a plugin can declare
  std::memcpy(input.answers.vireo_name, name127.c_str(), 128);
  input.apply();
  run(video.path.string(), input.path.string());

  // Each buffer is larger than the 64 bytes a name may take, and the filler shows any write beyond
  // them. The 127-character name must arrive as 63 characters and a terminator, leaving bytes 64
  // to 95 as 'Z'.
  char buffers[4][96];
  std::memset(buffers, 'Z', sizeof buffers);
  PluginUtil::get_plugin_names(buffers[0], buffers[1], buffers[2], buffers[3]);
  EXPECT_EQ(std::string(buffers[0]), name62);
  EXPECT_STREQ(buffers[1], "No Audio (built-in)");
  EXPECT_EQ(std::string(buffers[2]), name127.substr(0, 63));
  EXPECT_STREQ(buffers[3], "Orvo RSP (built-in)");
  for (const auto& b : buffers)
    for (size_t i = 64; i < sizeof b; ++i) ASSERT_EQ(b[i], 'Z') << i;
}

TEST_F(Services, AScreenshotIsTheCompositorsFrameAsABmp) {
  FixtureLibrary video(copy_fixture("vireo_full", "shot_video"));
  run(video.path.string());
  ASSERT_TRUE(PluginUtil::qve_available());

  uint8_t frame[32];
  // Gives 1, 8, 15 and so on up to 218 without wrapping, so all 32 bytes differ and a swapped row
  // or channel would show.
  for (size_t i = 0; i < sizeof frame; ++i) frame[i] = uint8_t(i * 7 + 1);
  FrontendServices s = plugins_frontend();
  s.compositor_size = [](int32_t* w, int32_t* h) {
    *w = 4;
    *h = 2;
  };
  s.compositor_copy = [&](void* to) { std::memcpy(to, frame, sizeof frame); };
  plugins_set_frontend_services(s);

  const fs::path shots = folder / "shots";
  fs::create_directories(shots);
  // The file name carries the second of the shot. If the clock ticks between the two calls, two
  // files are legitimate, so exactly one is demanded only when both readings agree.
  const std::time_t before = std::time(nullptr);
  PluginUtil::save_screenshot(shots);
  PluginUtil::save_screenshot(shots);  // within the same second it finds its file and writes nothing
  const std::time_t after = std::time(nullptr);
  const std::vector<fs::path> files = files_in(shots);
  if (before == after) {
    EXPECT_EQ(files.size(), 1u);
  }
  ASSERT_GE(files.size(), 1u);
  const std::string stem = files[0].stem().string();
  ASSERT_TRUE(stem.starts_with("screen")) << stem;
  // Skips the six characters of "screen"; the rest is the time in seconds.
  const long long seconds = std::stoll(stem.substr(6));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);

  const std::vector<uint8_t> bmp = read(files[0]);
  // 14 bytes of file header, 40 of info header and 4 * 2 pixels of 4 bytes: 14 + 40 + 32 = 86.
  ASSERT_EQ(bmp.size(), 86u);
  const auto u32 = [&](size_t at) {
    return uint32_t(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24);
  };
  const auto u16 = [&](size_t at) { return uint32_t(bmp[at] | bmp[at + 1] << 8); };
  EXPECT_EQ(u16(0), 0x4D42u);
  EXPECT_EQ(u32(2), 86u);
  EXPECT_EQ(u32(6), 0u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 4u);
  // A positive height means the rows are stored bottom-up.
  EXPECT_EQ(u32(22), 2u);
  EXPECT_EQ(u16(26), 1u);
  EXPECT_EQ(u16(28), 32u);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), 32u);
  for (size_t i = 38; i < 54; ++i) EXPECT_EQ(bmp[i], 0) << i;
  // The pixels follow at offset 54 exactly as the compositor delivered them, with no reordering.
  EXPECT_TRUE(std::equal(bmp.begin() + 54, bmp.end(), frame));

  // A file already there for this second (or the next few) is never touched.
  const fs::path kept = folder / "kept";
  fs::create_directories(kept);
  const std::time_t now = std::time(nullptr);
  // Occupies five consecutive seconds, so a tick before the call still meets a name already in
  // use.
  for (std::time_t t = now; t < now + 5; ++t)
    std::ofstream(kept / ("screen" + std::to_string(t) + ".bmp")) << "keep";
  PluginUtil::save_screenshot(kept);
  EXPECT_EQ(files_in(kept).size(), 5u);
  for (const fs::path& f : files_in(kept)) EXPECT_EQ(read(f), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

  // A path naming a file puts the shot into that file's folder; a missing folder is made.
  const fs::path into = folder / "into";
  fs::create_directories(into);
  std::ofstream(into / "notes.txt") << "x";
  PluginUtil::save_screenshot(into / "notes.txt");
  EXPECT_EQ(files_in(into).size(), 1u);
  // The last component does not exist and is taken as a file name: the shot lands in "deeper", and
  // no folder "last" is needed.
  PluginUtil::save_screenshot(folder / "made" / "deeper" / "last");
  EXPECT_EQ(files_in(folder / "made" / "deeper").size(), 1u);
}

TEST_F(Services, WithoutFrameReadsAClassicPluginCapturesTheScreenItself) {
  FixtureLibrary video(copy_fixture("classic_min", "min_video"));  // ReadScreen2 only: no frame reads
  run(video.path.string());
  ASSERT_FALSE(PluginUtil::qve_available());
  video.reset();
  PluginUtil::save_screenshot(folder);
  EXPECT_TRUE(files_in(folder).empty());
}

TEST_F(Services, TheCompositorPresentsPluginsWithFrameReadsInsteadOfUpdateScreen) {
  int updates = 0;
  FrontendServices s = plugins_frontend();
  s.compositor_update = [&] { ++updates; };
  plugins_set_frontend_services(s);

  FixtureLibrary classic(copy_fixture("classic_full", "qve_video"));  // UpdateScreen and both frame reads
  run(classic.path.string());
  ASSERT_TRUE(PluginUtil::qve_available());
  // Drops the calls made during loading and initiation, so the search below covers update_screen()
  // alone.
  classic.reset();
  PluginUtil::update_screen();
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(classic.calls().find("UpdateScreen"), std::string::npos);

  // The compositor's reads go to the plugin's two frame-read entries.
  int32_t w = 0, h = 0;
  PluginUtil::get_video_size(&w, &h);
  EXPECT_EQ(w, 320);
  uint8_t buffer[4]{};
  PluginUtil::read_video(buffer);
  EXPECT_NE(classic.calls().find("qve_get_video_size qve_read_video2"), std::string::npos) << classic.calls();

  PluginUtil::release_plugins();
  FixtureLibrary bare(copy_fixture("vireo_bare", "plain_video"));
  run(bare.path.string());
  EXPECT_FALSE(PluginUtil::qve_available());
  PluginUtil::update_screen();  // the empty substitute
  // Still 1: without frame reads the update does not go to the compositor.
  EXPECT_EQ(updates, 1);
}

TEST_F(Services, KeyAndMoveMessagesReachThePluginsOnlyWhileARomRuns) {
  FixtureLibrary video(copy_fixture("classic_full", "keys_video"));
  FixtureLibrary input(copy_fixture("classic_full", "keys_input"));
  // The same fixture poses as an input plugin; the answer must be applied before the host loads
  // the library and asks for its type.
  input.answers.classic_type = vantic_type_input;
  input.apply();
  run(video.path.string(), input.path.string());
  video.reset();
  input.reset();

  host.launched = false;
  PluginUtil::forward_key_down(0x41, 1);
  PluginUtil::forward_key_up(0x41, 1);
  PluginUtil::move_screen(10, 20);
  EXPECT_EQ(input.calls(), "");
  EXPECT_EQ(video.calls(), "");

  host.launched = true;
  PluginUtil::forward_key_down(0x41, 1);
  PluginUtil::forward_key_up(0x41, 1);
  PluginUtil::move_screen(10, 20);
  // Exact matches, so they also prove that keys do not reach the video plugin, that moves do not
  // reach the input plugin, and that each message arrives once.
  EXPECT_EQ(input.calls(), "WM_KeyDown WM_KeyUp ");
  EXPECT_EQ(video.calls(), "MoveScreen ");
}

TEST_F(Services, TheWindowListAsksEachExtendedPluginTwice) {
  FixtureLibrary video(copy_fixture("vireo_full", "windows_video"));
  run(video.path.string());
  video.reset();
  // Two calls, yet the handle is listed once.
  EXPECT_EQ(PluginUtil::get_plugin_windows(), (std::vector<uint64_t>{0xF1F1}));
  EXPECT_EQ(video.calls(), "GetWindows GetWindows ");

  // Once the plugins go, nothing is called any more.
  PluginUtil::release_plugins();
  // Still valid after the release, because the test holds its own reference to the library. It
  // clears whatever the shutdown recorded.
  video.reset();
  EXPECT_TRUE(PluginUtil::get_plugin_windows().empty());
  EXPECT_EQ(video.calls(), "");
}

}  // namespace
