// OrvoVideo.json and the settings dialog's decisions behind its window.
#include <vector>

#include "plugins/video/video_config_dialog.h"
#include "plugins/video/video_context.h"
#include "tests/video/video_fixture.h"

namespace {

using namespace video_test;

// Checks how the plugin's settings travel between the JSON file, memory and the dialog. Attaching
// reads the file into the stored settings, creates it when it is missing, and falls back to
// defaults with a warning when it cannot be used. The dialog tests go through plain functions that
// turn settings into control values and back, so no window is needed. The last test applies
// controls to a running renderer and tells from the executed commands whether a change caused a
// rebuild. The tests share the fixture's data folder and the global settings, so each first stores
// the state it depends on.
constexpr const char* DEFAULT_TEXT = R"({
  "aspect_mode": 2,
  "clear_override": true,
  "dithered_alpha_testing": false,
  "enable_fog": true,
  "filter_scale": 4,
  "ignore_scissor": false,
  "msaa": 0,
  "smoothing": 0,
  "texture_cache_size": 32,
  "texture_filter": 0,
  "windowed_height": 480,
  "windowed_width": 640
})";

// Every required key, with the two optional ones left out; `extra` replaces or adds keys.
std::string file_with(const std::string& extra) {
  // Neither msaa nor aspect_mode is here, so cases can add them. An extra that names a key already
  // present makes a duplicate, and the load table relies on the later one winning: "enable_fog": 1
  // after false gives 1.
  std::string text =
      R"({"windowed_width": 800, "windowed_height": 600, "smoothing": 1, "texture_filter": 2, "filter_scale": 3,
          "enable_fog": false, "texture_cache_size": 64, "dithered_alpha_testing": true,
          "ignore_scissor": true, "clear_override": false)";
  if (!extra.empty()) text += ", " + extra;
  return text + "}";
}

// Attaching again is how a test makes the plugin reread its file, since the fixture has already
// attached once before the test body runs. The file path is built from the fixture's own folder
// and does not follow a later change of data folder.
class Config : public VideoTest {
 protected:
  std::filesystem::path file() const { return folder / "OrvoVideo.json"; }
  void load() { send(VireoSpec::event_attach, fvh::services()); }
};

TEST_F(Config, AMissingFileIsCreatedWithTheDefaults) {
  // The fixture's attach found no file.
  EXPECT_EQ(read_file(file()), DEFAULT_TEXT);
  EXPECT_EQ(vid_config_snapshot(), VideoSettings{});
  EXPECT_TRUE(fvh::lines("warn").empty());
}

TEST_F(Config, SavedTextIsTheTwelveKeysInByteOrder) {
  VideoSettings s;
  s.windowed_width = 1920, s.windowed_height = 1080, s.smoothing = 2, s.texture_filter = 3,
  s.filter_scale = 4;
  // The cache size is held in bytes but written in MiB: 2048u << 20 is 2147483648 bytes and is
  // saved as 2048. The unsigned suffix matters, because that value does not fit a signed 32-bit
  // int.
  s.enable_fog = 0, s.msaa = 4, s.texture_cache_size = 2048u << 20, s.dithered_alpha_testing = 1;
  s.ignore_scissor = 1, s.clear_override = 0, s.aspect_mode = 0;
  vid_config_store(s);
  vid_config_save();
  EXPECT_EQ(read_file(file()), R"({
  "aspect_mode": 0,
  "clear_override": false,
  "dithered_alpha_testing": true,
  "enable_fog": false,
  "filter_scale": 4,
  "ignore_scissor": true,
  "msaa": 4,
  "smoothing": 2,
  "texture_cache_size": 2048,
  "texture_filter": 3,
  "windowed_height": 1080,
  "windowed_width": 1920
})");
  // Memory is put back to defaults first, so the values compared after the load can only have come
  // from the file.
  vid_config_store(VideoSettings{});
  load();
  EXPECT_EQ(vid_config_snapshot(), s);
}

TEST_F(Config, LoadTable) {
  // These are the values file_with("") spells out, with 64 MiB as bytes, plus msaa 0 and
  // aspect_mode 2 for the two keys it omits.
  VideoSettings base;
  base.windowed_width = 800, base.windowed_height = 600, base.smoothing = 1, base.texture_filter = 2;
  base.filter_scale = 3, base.enable_fog = 0, base.texture_cache_size = 64u << 20;
  base.dithered_alpha_testing = 1, base.ignore_scissor = 1, base.clear_override = 0;
  base.msaa = 0, base.aspect_mode = 2;
  struct Case {
    std::string text;
    bool fails;  // defaults, the warning, the file untouched
    // Edits a copy of the base settings into the expected result. It is null for failing cases,
    // which expect plain defaults and never call it.
    void (*expect)(VideoSettings&);
  } cases[] = {
      {file_with(""), false, [](VideoSettings&) {}},
      {file_with(R"("msaa": 2)"), false, [](VideoSettings&) {}},
      {file_with(R"("msaa": 4)"), false, [](VideoSettings& s) { s.msaa = 4; }},
      {file_with(R"("aspect_mode": 7)"), false, [](VideoSettings&) {}},
      {file_with(R"("aspect_mode": -1)"), false, [](VideoSettings&) {}},
      {file_with(R"("aspect_mode": 0)"), false, [](VideoSettings& s) { s.aspect_mode = 0; }},
      {file_with(R"("enable_fog": 1)"), false, [](VideoSettings& s) { s.enable_fog = 1; }},
      {file_with(R"("filter_scale": 5.9)"), false, [](VideoSettings& s) { s.filter_scale = 5; }},
      {file_with(R"("smoothing": true)"), false, [](VideoSettings& s) { s.smoothing = 1; }},
      // Sizes clamp to 1..8192 pixels, the cache to 0..2048 MiB.
      {file_with(R"("windowed_width": 0, "windowed_height": 100000)"), false,
       [](VideoSettings& s) { s.windowed_width = 1, s.windowed_height = 8192; }},
      {file_with(R"("windowed_width": -5, "windowed_height": 1e30)"), false,
       [](VideoSettings& s) { s.windowed_width = 1, s.windowed_height = 8192; }},
      {file_with(R"("texture_cache_size": 4096)"), false,
       [](VideoSettings& s) { s.texture_cache_size = 2048u << 20; }},
      {file_with(R"("texture_cache_size": -1)"), false, [](VideoSettings& s) { s.texture_cache_size = 0; }},
      {file_with(R"("texture_cache_size": 0)"), false, [](VideoSettings& s) { s.texture_cache_size = 0; }},
      {file_with(R"("texture_filter": true)"), true, nullptr},
      {file_with(R"("texture_filter": "2")"), true, nullptr},
      {file_with(R"("msaa": "4")"), true, nullptr},
      {file_with(R"("aspect_mode": null)"), true, nullptr},
      {R"({"windowed_width": 800})", true, nullptr},
      {"[1, 2]", true, nullptr},
      {"", true, nullptr},
      {"{\"windowed_width\": ", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fvh::clear();
    // The base differs from the defaults, so a failing case passes only if the load really resets
    // the settings instead of leaving the earlier ones in force.
    vid_config_store(base);
    write_file(file(), c.text);
    load();
    VideoSettings expected = base;
    if (c.fails) {
      expected = VideoSettings{};
      EXPECT_EQ(fvh::lines("warn"), std::vector<std::string>{"Config load failed, using defaults..."});
    } else {
      c.expect(expected);
      EXPECT_TRUE(fvh::lines("warn").empty());
    }
    EXPECT_EQ(vid_config_snapshot(), expected);
    EXPECT_EQ(read_file(file()), c.text) << "loading never rewrites an existing file";
  }
}

TEST_F(Config, AFolderWithANonAsciiNameWorks) {
  // The u8 literal makes the path constructor read the bytes as UTF-8 whatever the system's narrow
  // encoding is, so the folder name is the same on each platform.
  const std::filesystem::path other = folder / std::filesystem::path(u8"Jürgen 日本");
  std::filesystem::create_directories(other);
  fvh::set_data_folder(other);
  load();
  EXPECT_EQ(read_file(other / "OrvoVideo.json"), DEFAULT_TEXT);
  write_file(other / "OrvoVideo.json", file_with(""));
  load();
  EXPECT_EQ(vid_config_snapshot().windowed_width, 800u);
}

TEST_F(Config, AnUnreadableFileKeepsTheDefaults) {
  // A folder where the file should be: it exists, but cannot be read as a file.
  std::filesystem::remove(file());
  std::filesystem::create_directories(file());
  // A width that is not the default shows that the failed load put the defaults in, not that
  // nothing happened.
  vid_config_store(VideoSettings{.windowed_width = 1234});
  load();
  EXPECT_EQ(vid_config_snapshot(), VideoSettings{});
  EXPECT_EQ(fvh::lines("warn"), std::vector<std::string>{"Config load failed, using defaults..."});
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

// Leading blanks are skipped and digits are read up to the first other character, so "  42px"
// gives 42. No digits, or a value above 4294967295, gives no number at all, not a wrapped one.
TEST_F(Config, NumbersTypedIntoTheDialog) {
  EXPECT_EQ(vid_dialog_parse_number("1024"), 1024u);
  EXPECT_EQ(vid_dialog_parse_number("  42px"), 42u);
  EXPECT_EQ(vid_dialog_parse_number("4294967295"), 4294967295u);
  EXPECT_EQ(vid_dialog_parse_number("4294967296"), std::nullopt);
  EXPECT_EQ(vid_dialog_parse_number(""), std::nullopt);
  EXPECT_EQ(vid_dialog_parse_number("x1"), std::nullopt);
  // Typing a size selects its preset; one pixel off clears the selection; no digits leave it alone.
  EXPECT_EQ(vid_dialog_size_typed("1920", "1080"), 13);
  // Ties index 13 to its preset, so reordering the table fails here and not only in the tests that
  // use the bare index.
  EXPECT_EQ(std::string(resolution_presets[13].name), "1920 x 1080 (16:9)");
  EXPECT_EQ(vid_dialog_size_typed("1921", "1080"), -1);
  EXPECT_EQ(vid_dialog_size_typed("", "1080"), std::nullopt);
  EXPECT_EQ(vid_dialog_size_typed("1280", "1024"), 10);
}

TEST_F(Config, TrackbarRangesPerFilter) {
  struct Case {
    int filter;
    TrackbarRange range;
  } cases[] = {{FILTER_NONE, {0, 0, false}}, {FILTER_2XSAI, {2, 2, false}}, {FILTER_XBRZ, {2, 6, true}},
               {FILTER_HQX, {2, 4, true}},   {-1, {0, 0, false}},           {9, {0, 0, false}}};
  // The last two filters, -1 and 9, stand for no selection and an unknown value; both must give a
  // disabled, empty range.
  for (const Case& c : cases) {
    const TrackbarRange r = vid_dialog_trackbar_range(c.filter);
    EXPECT_EQ(r.min, c.range.min) << c.filter;
    EXPECT_EQ(r.max, c.range.max) << c.filter;
    EXPECT_EQ(r.enabled, c.range.enabled) << c.filter;
  }
  // The dialog opens with the position inside the filter's range; OK stores that position.
  VideoSettings s;
  s.texture_filter = FILTER_2XSAI;
  s.filter_scale = 4;
  VideoDialogControls c = vid_dialog_initial(s);
  EXPECT_EQ(c.filter_scale, 2);
  EXPECT_EQ(vid_dialog_settings(c, s).filter_scale, 2);
  // The stored scale of 4 lies outside 2..2 and opens as 2, so pressing OK without touching
  // anything already counts as a change that needs a rebuild.
  EXPECT_TRUE(vid_dialog_needs_rebuild(s, vid_dialog_settings(c, s)));
}

TEST_F(Config, DialogValuesAreReadWholeAndClamped) {
  const VideoSettings current;
  VideoDialogControls c = vid_dialog_initial(current);
  EXPECT_EQ(c.resolution, 3);
  EXPECT_EQ(c.cache_text, "32");
  c.cache_text = "1024";
  EXPECT_EQ(vid_dialog_settings(c, current).texture_cache_size, 1024u << 20) << "four digits are four digits";
  c.cache_text = "4096";
  EXPECT_EQ(vid_dialog_settings(c, current).texture_cache_size, 2048u << 20);
  // Text without digits keeps the current cache size, here 32 MiB, whereas numbers out of range
  // are clamped.
  c.cache_text = "";
  EXPECT_EQ(vid_dialog_settings(c, current).texture_cache_size, 32u << 20);
  c.width_text = "0";
  c.height_text = "99999";
  EXPECT_EQ(vid_dialog_settings(c, current).windowed_width, 1u);
  EXPECT_EQ(vid_dialog_settings(c, current).windowed_height, 8192u);
  // With nothing selected, -1 must not reach the settings: the aspect becomes widescreen and
  // smoothing keeps its current value.
  c.aspect = -1;
  c.smoothing = -1;
  EXPECT_EQ(vid_dialog_settings(c, current).aspect_mode, ASPECT_WIDESCREEN);
  EXPECT_EQ(vid_dialog_settings(c, current).smoothing, current.smoothing);
}

TEST_F(Config, OkRebuildsOnlyForSettingsTheRendererBakesIn) {
  // A trackbar position inside the filter's range, so that OK keeps it.
  VideoSettings start;
  // The default scale of 4 would be moved into range when the dialog opens, and that change alone
  // would trigger a rebuild and spoil the checks below.
  start.filter_scale = 0;
  vid_config_store(start);
  send(VireoSpec::event_rom_open);
  // Drains the commands run while the ROM opened, so the later checks see only what applying the
  // dialog caused.
  video_testing::take_executed_commands();
  // Aspect ratio alone: saved and in force, nothing rebuilt.
  VideoDialogControls c = vid_dialog_initial(vid_config_snapshot());
  c.aspect = ASPECT_PILLARBOX;
  vid_dialog_apply(c);
  EXPECT_EQ(video_config.aspect_mode, ASPECT_PILLARBOX);
  EXPECT_NE(read_file(file()).find("\"aspect_mode\": 0"), std::string::npos);
  EXPECT_TRUE(video_testing::take_executed_commands().empty());
  EXPECT_EQ(fvh::resizes().size(), 1u);
  // "Clear every frame" alone: read at the next drawn task, nothing rebuilt.
  c = vid_dialog_initial(vid_config_snapshot());
  c.clear_every_frame = !c.clear_every_frame;
  vid_dialog_apply(c);
  EXPECT_EQ(video_config.clear_override, 0);
  EXPECT_TRUE(video_testing::take_executed_commands().empty());
  // A new resolution rebuilds the context and resizes the game area.
  c = vid_dialog_initial(vid_config_snapshot());
  c.resolution = 13;
  // The size is taken from the text fields, so they are set along with the preset index, as they
  // would be after a choice in the list.
  c.width_text = "1920";
  c.height_text = "1080";
  vid_dialog_apply(c);
  EXPECT_EQ(video_testing::take_executed_commands(), std::vector<int32_t>{8});
  EXPECT_EQ(fvh::resizes().back(), (std::pair<int32_t, int32_t>{1920, 1080}));
  // Argument 2 of glRenderbufferStorage is the width, so the new buffers have the new size.
  EXPECT_EQ(fake_gl::calls("glRenderbufferStorage").back().args[2], 1920);
  EXPECT_EQ(fake_gl::live_contexts(), 1);
  // Two creations with one context still alive mean the old context was destroyed, not leaked.
  EXPECT_EQ(fake_gl::create_attempts().size(), 2u);
  // Without a thread the settings are stored and nothing is posted.
  send(VireoSpec::event_close);
  c = vid_dialog_initial(vid_config_snapshot());
  c.msaa = true;
  vid_dialog_apply(c);
  EXPECT_EQ(video_config.msaa, 4);
  // The earlier check emptied the list, so this one command comes from closing the ROM and the
  // apply added none.
  EXPECT_EQ(video_testing::take_executed_commands(), std::vector<int32_t>{0});
}

}  // namespace
