// Plugin discovery: the folder's libraries, the built-in plugins, configured libraries elsewhere.
#include <algorithm>
#include <fstream>
#include <regex>

#include "plugins/builtin_exports.h"
#include "plugins/plugin_host.h"
#include "tests/plugins/plugin_test_host.h"

using namespace plugin_test;
namespace fs = std::filesystem;

namespace {

// Each test has its own host and scratch folder. The expected totals count both listed plugins and
// attempts, so the folder may hold only what the test put there.
class Discovery : public ::testing::Test {
 protected:
  void SetUp() override { folder = test_paths::scratch_dir("discovery"); }

  // Puts a loadable plugin library at `to`, so copies differ only in name and place. The parent
  // folders come first because copy_file does not create them.
  fs::path copy_fixture(const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(fixture_path("vireo_full"), to, fs::copy_options::overwrite_existing);
    return to;
  }
  static std::vector<std::string> names(const PluginDiscoveryResult& r) {
    std::vector<std::string> out;
    for (const auto& p : r.plugins) out.push_back(p->name());
    return out;
  }
  static size_t attempts_for(const PluginDiscoveryResult& r, const fs::path& path) {
    size_t n = 0;
    for (const auto& a : r.attempts) {
      std::error_code ec;
      // Compares files, not spellings: "plugins/./x.dll" counts for "plugins/x.dll". Built-in
      // attempts have an empty path and are skipped; with `ec`, a file that does not exist gives
      // false instead of an exception.
      n += !a.path.empty() && fs::equivalent(a.path, path, ec);
    }
    return n;
  }

  // The built-in plugins, Orvo first: those of this build are listed, the others are attempts with
  // the metadata error.
  void expect_builtins(const PluginDiscoveryResult& r) {
    // Only the size of `want` is used. In a build without the RSP row it is 3 and `missing` is 1,
    // so the "No ..." plugins are expected at indices 3 to 5.
    std::vector<std::string> want;
    size_t missing = 0;
    for (PluginType type : {PluginType::Video, PluginType::Audio, PluginType::Input, PluginType::Rsp}) {
      if (builtin_plugin_row(type, false)) {
        want.push_back("");
      } else {
        ++missing;
      }
    }
    // Keeps the indexing below in range. A failed ASSERT leaves only this helper, not the calling
    // test, so a caller that uses back() checks the list again.
    ASSERT_GE(r.plugins.size(), want.size() + 3);
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_TRUE(r.plugins[i]->name().starts_with("Orvo ")) << r.plugins[i]->name();
      EXPECT_TRUE(r.plugins[i]->path().empty());
    }
    EXPECT_EQ(r.plugins[want.size()]->name(), "No Video (built-in)");
    EXPECT_EQ(r.plugins[want.size() + 1]->name(), "No Audio (built-in)");
    EXPECT_EQ(r.plugins[want.size() + 2]->name(), "No Input (built-in)");
    size_t metadata_missing = 0;
    for (const auto& a : r.attempts)
      if (a.path.empty()) {
        EXPECT_EQ(a.error, "Built-in plugin metadata missing");
        ++metadata_missing;
      }
    EXPECT_EQ(metadata_missing, missing);
    EXPECT_EQ(want.size() + missing, 4u);
  }

  TestHost host;
  fs::path folder;
};

TEST_F(Discovery, AnEmptyOrMissingFolderGivesTheBuiltInPlugins) {
  for (const fs::path& f : {folder, folder / "fresh" / "install"}) {
    SCOPED_TRACE(f.string());
    const PluginDiscoveryResult r = PluginUtil::get_available_plugins(f);
    expect_builtins(r);
    // Four Orvo plugins, each either listed or an attempt, plus the three "No ..." plugins make 7
    // in any build.
    EXPECT_EQ(r.plugins.size() + r.attempts.size(), 7u);
  }
}

TEST_F(Discovery, AFolderThatCannotBeReadThrows) {
  // The temporary stream closes the file at the end of the statement. A regular file in the
  // folder's place is an error, while a missing folder is not.
  std::ofstream(folder / "a_file") << "x";
  EXPECT_THROW(PluginUtil::get_available_plugins(folder / "a_file"), fs::filesystem_error);
}

TEST_F(Discovery, OnlyLowerCaseDllFilesAreCandidatesListedAfterTheBuiltIns) {
  const fs::path x = copy_fixture(folder / "x.dll");
  copy_fixture(folder / "Y.DLL");
  copy_fixture(folder / "z.so.txt");
  const PluginDiscoveryResult r = PluginUtil::get_available_plugins(folder);
  expect_builtins(r);
  ASSERT_FALSE(r.plugins.empty());
  EXPECT_EQ(r.plugins.back()->path(), x);
  EXPECT_EQ(r.plugins.back()->name(), "Fixture Vireo");
  EXPECT_EQ(r.plugins.size() + r.attempts.size(), 8u + 1u);  // x.dll is listed and has its attempt
  EXPECT_EQ(attempts_for(r, x), 1u);
  EXPECT_EQ(host.lines(FrontendLogger::View, "x").size(), 1u);
  EXPECT_TRUE(host.lines(FrontendLogger::View, "Y").empty());
}

TEST_F(Discovery, ConfiguredLibrariesAreLoadedOnceInTheFolderAndListedOrReportedElsewhere) {
  const fs::path x = copy_fixture(folder / "plugins" / "x.dll");
  const fs::path other = copy_fixture(folder / "elsewhere" / "other.dll");
  host.config.selected_video_plugin = (folder / "plugins" / "." / "x.dll").string();  // the same file
  host.config.selected_audio_plugin = other.string();
  host.config.selected_input_plugin = (folder / "elsewhere" / "missing.dll").string();
  host.config.selected_rsp_plugin = "<builtin>/NoRsp";
  const PluginDiscoveryResult r = PluginUtil::get_available_plugins(folder / "plugins");

  EXPECT_EQ(attempts_for(r, x), 1u);
  EXPECT_EQ(attempts_for(r, other), 1u);
  const std::vector<std::string> listed = names(r);
  // Both copies report the same name, so 2 means one each; a third would be x.dll loaded again
  // through its configured spelling.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "Fixture Vireo"), 2);
  ASSERT_GE(r.plugins.size(), 2u);
  EXPECT_EQ(r.plugins[r.plugins.size() - 2]->path(), x);  // libraries in the order found
  EXPECT_EQ(r.plugins.back()->path(), other);

  size_t missing = 0;
  for (const auto& a : r.attempts)
    if (a.path.filename() == "missing.dll") {
      ++missing;
      // The whole text must match and the code must not be zero: "LoadLibrary (code 126)" passes,
      // "LoadLibrary (code 0)" does not.
      EXPECT_TRUE(std::regex_match(a.error, std::regex(R"(LoadLibrary \(code [1-9][0-9]*\))"))) << a.error;
    }
  EXPECT_EQ(missing, 1u);
  for (const auto& a : r.attempts) EXPECT_NE(a.path.string(), "<builtin>/NoRsp");
}

TEST_F(Discovery, AnOutdatedStemIsLoggedButNeitherLoadedNorCounted) {
  // The content is the same library that loads under other names, so the stem alone turns it away.
  const fs::path old = copy_fixture(folder / "QN_Video_Legacy.dll");
  const PluginDiscoveryResult r = PluginUtil::get_available_plugins(folder);
  EXPECT_EQ(attempts_for(r, old), 0u);
  EXPECT_EQ(host.lines(FrontendLogger::View, "QN_Video_Legacy").size(), 1u);
  EXPECT_EQ(r.plugins.size() + r.attempts.size(), 7u);
  EXPECT_FALSE(platform::library_is_loaded(old));
}

}  // namespace
