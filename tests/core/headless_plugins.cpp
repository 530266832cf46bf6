// The headless tool as a plugin front end: the default plugins, plugins chosen by path, reuse on
// the next run, a plugin that fails to load, and the names a recorded movie carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>

#include "core/vcr/movie_file.h"
#include "platform/dynamic_library.h"
#include "tests/plugins/fixture/fixture_api.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;

namespace {

fs::path rom(const char* name) {
  return test_paths::data_dir() / "roms" / name;
}

fs::path fixture(const char* variant) {
#if defined(_WIN32)
  const char* extension = ".dll";
#else
  const char* extension = ".so";
#endif
  return test_paths::data_dir() / "plugins" / (std::string("qn_fixture_") + variant + extension);
}

// The log keeps growing across runs until clear_log, so a count covers everything since the last
// clear.
size_t count_lines(const std::string& prefix) {
  const std::vector<std::string> lines = headless::log_lines();
  return size_t(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// Two runs with the same options: the first loads the library, the second must reuse it. The
// fixture records each call it receives as a token, and the order of tokens is what gets checked.
TEST(HeadlessPlugins, ALibraryChosenByPathRunsItsWholeLifecycleAndIsReusedNextRun) {
  headless::init();
  headless::clear_log();
  uint32_t code = 0;
  // Loading a path that is already loaded yields the same module, so this handle sees the log that
  // the host's calls fill. It also keeps the library in memory, and the log with it, should the
  // host release its own handle.
  void* own = platform::library_load(fixture("vireo_full"), &code);  // the test's view of its log
  ASSERT_NE(own, nullptr) << code;
  auto reset = reinterpret_cast<FixtureResetFn>(platform::library_symbol(own, "FixtureReset"));
  auto get_log = reinterpret_cast<FixtureGetLogFn>(platform::library_symbol(own, "FixtureGetLog"));
  reset();

  headless::RunOptions o;
  o.rom = rom("hello.z64");
  o.vis = 5;
  o.video_plugin = fixture("vireo_full").string();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const headless::RunResult r = headless::run(o);
    ASSERT_EQ(r.start_result, CoreResult::res_ok);
    EXPECT_EQ(r.reason, headless::StopReason::reached);
  }
  // One line for two runs, since the first has nothing to reuse.
  EXPECT_EQ(count_lines("info: [Core] Plugins unchanged, reusing..."), 1u);
  auto log = std::make_unique<FixtureLog>();
  get_log(log.get());
  const std::string calls = log->calls;
  // Identification at the load; attach and GL services at each initiation, ROM open, ROM closed
  // and close at each stop.
  EXPECT_EQ(calls.substr(0, calls.find("E4")), "VireoGetMetadata E0 E3 ");
  // The seam between the runs: the first run's stop is followed directly by the second's
  // initiation, with no new metadata call in between.
  EXPECT_NE(calls.find("E5 E1 E0 E3 E4"), std::string::npos) << calls;
  EXPECT_TRUE(calls.ends_with("E5 E1 ")) << calls;
  // Released last, because reset and get_log point into the library; calls is already a copy.
  platform::library_free(own);
}

TEST(HeadlessPlugins, APluginThatDoesNotLoadFailsTheStart) {
  headless::init();
  headless::clear_log();
  headless::RunOptions o;
  o.rom = rom("hello.z64");
  o.vis = 5;
  // The file is never created, so loading it must fail.
  o.input_plugin = (test_paths::scratch_dir("headless-plugins") / "missing.dll").string();
  const headless::RunResult r = headless::run(o);
  EXPECT_EQ(r.start_result, CoreResult::vr_plugin_error);
  const std::vector<std::string> lines = headless::log_lines();
  size_t failures = 0;
  for (const std::string& l : lines)
    if (l.find("Failed to load") != std::string::npos) {
      ++failures;
      // The whole line has to match, with a nonzero decimal error code and nothing after it.
      EXPECT_TRUE(std::regex_match(
          l, std::regex(R"(error: Failed to load input plugin: LoadLibrary \(code [1-9][0-9]*\))")))
          << l;
    }
  EXPECT_EQ(failures, 1u);

  // The next run with the defaults works again.
  o.input_plugin = "<builtin>/NoInput";
  EXPECT_EQ(headless::run(o).start_result, CoreResult::res_ok);
}

// Records five samples of one fixed input, then parses the header back from the saved file, so the
// names checked are those that reached the disk. They are the plugins' display names, not
// selection strings such as <builtin>/NoInput.
TEST(HeadlessPlugins, ARecordedMovieNamesTheDefaultPlugins) {
  headless::init();
  const fs::path movie = test_paths::scratch_dir("headless-plugins") / "names.qmv";
  headless::RunOptions o;
  o.rom = rom("demo.z64");
  o.record_movie = movie;
  o.movie_samples = 5;
  o.input = {0x00000001};
  const headless::RunResult r = headless::run(o);
  ASSERT_EQ(r.start_result, CoreResult::res_ok);
  // Recording reports its own result, apart from that of the start.
  ASSERT_EQ(r.movie_result, CoreResult::res_ok);
  CoreVCRMovieHeader header{};
  ASSERT_EQ(headless::ctx().vcr_parse_header(movie, &header), CoreResult::res_ok);
  EXPECT_STREQ(header.video_plugin_name, "No Video (built-in)");
  EXPECT_STREQ(header.audio_plugin_name, "No Audio (built-in)");
  EXPECT_STREQ(header.input_plugin_name, "No Input (built-in)");
  EXPECT_STREQ(header.rsp_plugin_name, "Orvo RSP (built-in)");
}

}  // namespace
