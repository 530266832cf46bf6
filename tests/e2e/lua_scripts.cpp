// quillon.exe started as a user starts a script: "--rom demo.z64 --lua checks.lua". The script
// (scripts/lua_checks.lua with the case's globals before it) checks memory, input, savestates and a
// movie playback on the running demo, records a movie of its own through the program's "Start Movie
// Recording" action and plays it back, adds and invokes an action of its own, writes its verdicts to
// a result file and ends the program with os.exit; the case reads the verdicts, the recorded movie
// and the saved configuration. A failing case's folder (script, result file, log) is kept under the
// build's test data.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/vcr/movie_file.h"
#include "tests/e2e/support/e2e_harness.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;

namespace {

struct Recording {
  std::string lua_table;  // {{right, left}, ...}
  uint32_t last_x = 0;
};

// A power-on movie of the demo: right, then left, then right again, then nothing, so the square
// stands still at the end.
Recording record_movie(const fs::path& rom, const fs::path& movie) {
  std::vector<uint32_t> input;
  for (uint32_t i = 0; i < 120; ++i)
    input.push_back(i < 40 ? 0x0001u : i < 60 ? 0x0002u : i < 90 ? 0x0001u : 0u);
  headless::init();
  headless::RunOptions o;
  o.rom = rom;
  o.record_movie = movie;
  o.record_start_flags = 2;
  o.movie_samples = static_cast<uint32_t>(input.size());
  o.input = input;
  o.timeout_ms = 30'000;
  Recording r;
  const auto result = headless::run(o, [&] { r.last_x = headless::rdram_word(0x00100008); });
  EXPECT_EQ(result.reason, headless::StopReason::reached) << "recording the movie";
  r.lua_table = "{";
  for (uint32_t s : input)
    r.lua_table += std::string("{") + (s & 1 ? "true" : "false") + "," + (s & 2 ? "true" : "false") + "},";
  r.lua_table += "}";
  return r;
}

std::string lua_long_string(const std::string& text) {
  return "[==[" + text + "]==]";
}

bool has_end(const fs::path& result) {
  return e2e::read_file(result).find("\nEND") != std::string::npos;
}

void keep_folder_on_failure(const fs::path& root, const std::string& name) {
  if (!::testing::Test::HasFailure()) return;
  const fs::path kept = test_paths::data_dir() / "e2e-failed" / name;
  std::error_code ec;
  fs::remove_all(kept, ec);
  fs::create_directories(kept.parent_path(), ec);
  fs::copy(root, kept, fs::copy_options::recursive, ec);
  ADD_FAILURE() << "the case's folder is kept in " << e2e::u8(kept);
}

TEST(E2ELua, ScriptOnTheCommandLineChecksTheRunningDemo) {
  e2e::Case c;
  c.name = "lua-checks";
  const fs::path root = e2e::prepare(c);
  fs::copy_file(e2e::demo_rom(), root / "demo.z64", fs::copy_options::overwrite_existing);
  const Recording rec = record_movie(root / "demo.z64", root / "m.qmv");

  const fs::path result = root / "result.txt";
  const fs::path script = root / "checks.lua";
  {
    const std::string prelude = "result_path = " + lua_long_string(e2e::u8(result)) + "\n" +
                                "movie_path = " + lua_long_string(e2e::u8(root / "m.qmv")) + "\n" +
                                "recorded = " + rec.lua_table + "\n" +
                                "last_x = " + std::to_string(rec.last_x) + "\n" +
                                "record_path = " + lua_long_string(e2e::u8(root / "own.qmv")) + "\n";
    std::ofstream(script, std::ios::binary)
        << prelude << e2e::read_file(test_paths::source_dir() / "e2e" / "scripts" / "lua_checks.lua");
  }

  c.args = {"--rom", e2e::u8(root / "demo.z64"), "--lua", e2e::u8(script)};
  c.timeout_ms = 50'000;
  // The script closes the program; past a bounded time the case closes it instead, and fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  bool closed_by_case = false;
  c.while_running = [&](DWORD pid) {
    if (std::chrono::steady_clock::now() < deadline) return false;
    closed_by_case = true;
    HWND main = e2e::find_main_window(pid);
    if (!main) return false;
    PostMessageW(main, WM_CLOSE, 0, 0);
    return true;
  };
  const e2e::Outcome o = e2e::run(c);
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.timed_out) << o.log;
  EXPECT_EQ(o.exit_code, 0u);
  EXPECT_FALSE(closed_by_case) << "the script's os.exit did not close the program";

  // The script writes in text mode: line ends are CR LF under Windows.
  std::string verdicts = e2e::read_file(result);
  std::erase(verdicts, '\r');
  EXPECT_TRUE(has_end(result)) << "no END within the limit:\n" << verdicts << "\n" << o.log;
  EXPECT_EQ(verdicts.find("FAIL"), std::string::npos) << verdicts;
  EXPECT_EQ(verdicts.find("START"), verdicts.rfind("START")) << "the script was started again:\n" << verdicts;
  for (const char* check : {"memory", "input", "savestate", "slot", "movie", "record", "action"})
    EXPECT_NE(verdicts.find(std::string("PASS ") + check + "\n"), std::string::npos)
        << "missing " << check << ":\n"
        << verdicts;

  // The script's own recording: from a savestate, by "e2e", the 60 samples it set (Start, right, left,
  // up, nothing).
  CoreVCRMovieHeader header{};
  ASSERT_EQ(vcr_parse_header(root / "own.qmv", &header), CoreResult::res_ok);
  EXPECT_EQ(header.start_flags, 1u);
  EXPECT_STREQ(header.author, "e2e");
  EXPECT_EQ(header.length_samples, 60u);
  std::vector<CoreButtons> samples;
  ASSERT_EQ(vcr_read_inputs(root / "own.qmv", samples), CoreResult::res_ok);
  std::vector<uint32_t> words, want;
  for (const CoreButtons& b : samples) words.push_back(b.value);
  for (uint32_t i = 0; i < 60; ++i)
    want.push_back(i == 0 ? 0x10u : i < 20 ? 0x01u : i < 45 ? 0x02u : i < 55 ? 0x08u : 0u);
  EXPECT_EQ(words, want);
  EXPECT_TRUE(fs::exists(root / "own.st")) << "no start savestate beside the movie";

  // The slot save is in the saves folder.
  bool slot_file = false;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root / "save", ec))
    if (e.path().extension() == ".st0") slot_file = true;
  EXPECT_TRUE(slot_file) << "no .st0 in " << e2e::u8(root / "save");

  // The saved configuration lists the script as an instance and as the most recent script.
  const fs::path config = o.appdata / "quillondesk" / "config.json";
  const nlohmann::json saved = nlohmann::json::parse(e2e::read_file(config), nullptr, false);
  ASSERT_FALSE(saved.is_discarded());
  const std::string path = e2e::u8(script);
  const auto find_list = [&](const char* key) -> nlohmann::json {
    if (saved.contains(key)) return saved[key];
    for (const auto& [group, members] : saved.items())
      if (members.is_object() && members.contains(key)) return members[key];
    return nlohmann::json::array();
  };
  EXPECT_EQ(find_list("lua_paths"), nlohmann::json::array({path})) << saved.dump(1);
  const nlohmann::json recent = find_list("recent_lua_script_paths");
  ASSERT_FALSE(recent.empty()) << saved.dump(1);
  EXPECT_EQ(recent[0], path);

  keep_folder_on_failure(root, c.name);
}

}  // namespace
