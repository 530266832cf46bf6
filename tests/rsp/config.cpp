// The settings file OrvoRSP.json: created with the defaults, read back, and every broken form falls
// back to the defaults with one warn line and no write.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/rsp/rsp_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using namespace rsp_test;

// Binary mode keeps the line breaks as stored, which the exact comparisons need. A missing file
// reads as an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> lines(const char* level) {
  std::vector<std::string> out;
  for (const auto& l : fh::state().logs)
    if (l.level == level) out.push_back(l.text);
  return out;
}

class Config : public RspTest {
 protected:
  // data_folder is set after the base fixture's set-up and before the attach, so the plugin is
  // attached with the scratch folder already in place.
  void SetUp() override {
    RspTest::SetUp();
    folder = test_paths::scratch_dir("rsp_config");
    fh::state().data_folder = folder;
    orvo_rsp_attach(fh::record());
  }
  void TearDown() override {
    fh::state().data_folder.clear();
    RspTest::TearDown();
  }
  std::filesystem::path folder;
};

TEST_F(Config, RomOpenCreatesTheFileWithTheDefaults) {
  orvo_rsp_process_event(4);
  EXPECT_EQ(read_file(folder / "OrvoRSP.json"), "{\n  \"version\": 2\n}");
  EXPECT_EQ(orvo_rsp_config().version, 2);
  // The load is tried before the save, and a missing file does not count as a failure: it gives no
  // warn line.
  EXPECT_EQ(lines("trace"), (std::vector<std::string>{"Loading config...", "Saving config..."}));
  EXPECT_TRUE(lines("warn").empty());
}

TEST_F(Config, ReadsTheVersionOrFallsBack) {
  struct Case {
    const char* text;
    // 0 can serve as the marker because no case loads a version of 0. Fractions are cut toward
    // zero (7.9 gives 7, -7.9 gives -7), true counts as 1, and 1e30 is held at INT32_MAX.
    int32_t version;  // 0: falls back to the default with the warn line
  } cases[] = {
      {"{\"version\": 7}", 7},
      {"{\n  \"version\": 7\n}", 7},
      {"{\"version\": 7.9}", 7},
      {"{\"version\": -7.9}", -7},
      {"{\"version\": true}", 1},
      {"{\"version\": 3, \"x\": 1}", 3},
      {"{\"version\": 1e30}", INT32_MAX},
      {"{\"version\": \"7\"}", 0},
      {"", 0},
      {"[7]", 0},
      {"{\"other\": 7}", 0},
      {"{\"version\": null}", 0},
      {"{\"version\": 7", 0},
  };
  for (const Case& c : cases) {
    fh::state().logs.clear();
    write_file(folder / "OrvoRSP.json", c.text);
    orvo_rsp_process_event(4);
    // The plugin may still hold the previous case's version, so falling back has to write the 2:
    // the case after 1e30 would otherwise show INT32_MAX.
    EXPECT_EQ(orvo_rsp_config().version, c.version ? c.version : 2) << c.text;
    EXPECT_EQ(lines("warn").size(), c.version ? 0u : 1u) << c.text;
    if (!c.version) {
      EXPECT_EQ(lines("warn").at(0), "Config load failed, using defaults...");
    }
    EXPECT_EQ(read_file(folder / "OrvoRSP.json"), c.text) << "loading never rewrites an existing file";
  }
}

}  // namespace
