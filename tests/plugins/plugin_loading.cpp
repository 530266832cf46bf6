// Creating plugin objects: classification of libraries, the factories' checks, built-in and null
// plugins by path, outdated libraries, and who keeps a library loaded.
#include <regex>

#include "plugins/builtin_exports.h"
#include "tests/plugins/plugin_test_host.h"

using namespace plugin_test;

namespace {

// Covers the step from a path to a plugin object. create_plugin sorts out built-in markers and
// empty paths and treats the rest as libraries; load_dll opens a library and yields the classic or
// the extended kind of plugin, or one general error. Most tests set a fixture library's answers,
// apply them and then load the same file, so both sides share one module. Tests about unloading
// work from the bare path instead, because a FixtureLibrary would keep the module in memory.
class PluginLoading : public ::testing::Test {
 protected:
  TestHost host;
};

// Clears the field and copies at most its size. A text as long as the field leaves no room for a
// NUL, which is intended: 32 characters in the version field test how an unterminated text is
// read.
void set_text(char* field, size_t size, std::string_view text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

TEST_F(PluginLoading, ClassifiesByTheFactoryThatAccepts) {
  struct Case {
    const char* variant;
    uint16_t classic_type;
    uint8_t vireo_type;
    bool classic;
    PluginType type;
  };
  const Case cases[] = {
      // Both interfaces: the classic one wins and the library stays usable.
      {"both", vantic_type_input, 1, true, PluginType::Input},
      {"both", vantic_type_rsp, 0, true, PluginType::Rsp},
      // A classic type the host doesn't know leaves the extended candidate.
      {"both", 5, 1, false, PluginType::Audio},
      {"both", 0, 2, false, PluginType::Input},
      // An extended type byte past RSP reads as video.
      {"vireo_full", 0, 9, false, PluginType::Video},
      {"vireo_full", 0, 3, false, PluginType::Rsp},
      {"classic_full", vantic_type_audio, 0, true, PluginType::Audio},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " classic type " + std::to_string(c.classic_type));
    FixtureLibrary fx(c.variant);
    fx.answers.classic_type = c.classic_type;
    fx.answers.vireo_type = c.vireo_type;
    fx.answers.spec_version = vantic_spec_controller_record;  // the library's InitiateControllers form
    fx.apply();
    std::unique_ptr<Plugin> plugin = load(fx.path);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(dynamic_cast<VanticPlugin*>(plugin.get()) != nullptr, c.classic);
    EXPECT_EQ(plugin->type(), c.type);
    EXPECT_EQ(plugin->path(), fx.path);
    // Opening a library that is already loaded gives the same handle again, so this shows that the
    // plugin runs on the module whose answers were just set.
    EXPECT_EQ(plugin->module(), fx.handle());
    if (c.classic) {
      // The discarded extended candidate must not have released the module: initiation still runs.
      fx.reset();
      plugin->initiate(host_table());
      EXPECT_NE(fx.calls().find("Initiate"), std::string::npos) << fx.calls();
    }
  }
}

TEST_F(PluginLoading, ClassicHostVersionMustMatchExactlyOrBeEmpty) {
  struct Case {
    std::string text;
    bool loads;
  };
  // Unlike names, which lose a trailing blank, the version text is compared as it stands: one
  // blank before or after it is enough for a refusal. An empty text is accepted.
  const Case cases[] = {
      {"1.5.0-8", true},  {"", true},          {"1.5.0-8 ", false},           {"1.5.0", false},
      {"1.5.0-9", false}, {" 1.5.0-8", false}, {std::string(32, '1'), false},  // fills the field, no NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("version text '" + c.text + "'");
    FixtureLibrary fx("classic_full");
    set_text(fx.answers.host_version, sizeof fx.answers.host_version, c.text);
    fx.apply();
    PluginLoadResult r = PluginUtil::load_dll(fx.path);
    if (c.loads) {
      EXPECT_EQ(r.error, "");
      EXPECT_NE(r.plugin, nullptr);
    } else {
      EXPECT_EQ(r.error, "Incompatible with this version of Quillon");
      EXPECT_EQ(r.plugin, nullptr);
    }
  }
}

TEST_F(PluginLoading, NamesLoseOneTrailingBlankAndStayInsideTheirFields) {
  struct Case {
    std::string given, shown;
  };
  // One blank is removed and no more: two trailing blanks leave one, and a lone blank leaves an
  // empty name.
  const Case cases[] = {{"Name ", "Name"}, {"Name  ", "Name "}, {"Name", "Name"}, {"", ""}, {" ", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.given + "'");
    {
      FixtureLibrary fx("classic_full");
      set_text(fx.answers.classic_name, sizeof fx.answers.classic_name, c.given);
      fx.apply();
      EXPECT_EQ(load(fx.path)->name(), c.shown);
    }
    {
      FixtureLibrary fx("vireo_bare");
      set_text(fx.answers.vireo_name, sizeof fx.answers.vireo_name, c.given);
      fx.apply();
      EXPECT_EQ(load(fx.path)->name(), c.shown);
    }
  }

  // Fields filled to the brim without a NUL are read up to their end, never past it.
  FixtureLibrary classic("classic_full");
  // With no NUL in the field, a reader that looked for one would run on into whatever follows. The
  // result must be exactly the 100 characters of the field; the extended name and description
  // below have the same limit at 128 and 1024.
  std::memset(classic.answers.classic_name, 'C', sizeof classic.answers.classic_name);
  classic.apply();
  EXPECT_EQ(load(classic.path)->name(), std::string(100, 'C'));

  FixtureLibrary vireo("vireo_bare");
  std::memset(vireo.answers.vireo_name, 'V', sizeof vireo.answers.vireo_name);
  std::memset(vireo.answers.vireo_description, 'D', sizeof vireo.answers.vireo_description);
  vireo.apply();
  std::unique_ptr<Plugin> plugin = load(vireo.path);
  EXPECT_EQ(plugin->name(), std::string(128, 'V'));
  // Works without initiate: the about box needs just the description read at creation. The number
  // is an arbitrary window handle, which has to arrive as the dialog's owner.
  plugin->about(0x77);
  ASSERT_EQ(host.dialogs().size(), 1u);
  const Dialog about = host.dialogs()[0];
  EXPECT_EQ(about.text, std::string(1024, 'D'));
  EXPECT_EQ(about.title, "About");
  EXPECT_EQ(about.tone, CoreMessageTone::Info);
  EXPECT_EQ(about.owner, 0x77u);
}

TEST_F(PluginLoading, FactoriesReportTheirOwnTexts) {
  struct Case {
    const char* variant;
    bool classic_factory;
    uint16_t classic_type;
    const char* error;
  };
  const Case cases[] = {
      {"vireo_full", true, vantic_type_video, "GetDllInfo missing"},
      {"classic_full", false, vantic_type_video, "VireoGetMetadata missing"},
      {"classic_full", true, 7, "Unknown plugin type"},
      {"classic_full", true, 0, "Unknown plugin type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    FixtureLibrary fx(c.variant);
    fx.answers.classic_type = c.classic_type;
    fx.apply();
    // Calls a factory directly with the fixture's handle, passing by load_dll, because load_dll
    // replaces these texts with its general one, as the last check of this test shows.
    PluginLoadResult r = c.classic_factory ? VanticPlugin::create(fx.handle(), fx.path)
                                           : VireoPlugin::create(fx.handle(), fx.path);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.plugin, nullptr);
  }
  // load_dll passes none of them on.
  FixtureLibrary fx("classic_full");
  fx.answers.classic_type = 7;
  fx.apply();
  EXPECT_EQ(PluginUtil::load_dll(fx.path).error, "Incompatible with this version of Quillon");
}

TEST_F(PluginLoading, ALibraryNeitherFactoryTakesIsUnloadedAgain) {
  const std::filesystem::path path = fixture_path("neither");
  // If something still held the library at this point, the last check could not tell whether the
  // refused load had let go of it.
  ASSERT_FALSE(platform::library_is_loaded(path));
  PluginLoadResult r = PluginUtil::load_dll(path);
  EXPECT_EQ(r.error, "Incompatible with this version of Quillon");
  EXPECT_EQ(r.plugin, nullptr);
  EXPECT_FALSE(platform::library_is_loaded(path));
}

TEST_F(PluginLoading, EveryObjectHoldsItsOwnReference) {
  const std::filesystem::path path = fixture_path("vireo_full");
  ASSERT_FALSE(platform::library_is_loaded(path));
  std::unique_ptr<Plugin> first = load(path);
  std::unique_ptr<Plugin> second = load(path);
  // Two objects share one module, but each counts as a holder: dropping the first must leave the
  // library in place for the second, and dropping the second unloads it.
  EXPECT_EQ(first->module(), second->module());
  first.reset();
  EXPECT_TRUE(platform::library_is_loaded(path));
  second.reset();
  EXPECT_FALSE(platform::library_is_loaded(path));
  EXPECT_TRUE(host.dialogs().empty());
}

TEST_F(PluginLoading, LogsCreationAndReadiesSdlFirst) {
  std::unique_ptr<Plugin> plugin = load(fixture_path("vireo_bare"));
  EXPECT_GE(host.sdl_inits, 1);
  EXPECT_EQ(host.lines(FrontendLogger::View, "[Plugin] Created plugin Fixture Vireo").size(), 1u);
}

TEST_F(PluginLoading, OutdatedStemsAreRefusedUnloaded) {
  struct Case {
    const char* path;
    bool outdated;
  };
  // What counts is the whole file name without its last extension, in any letter case. So
  // "QN_Audio_Legacy.DLL" matches and so does a name with no extension, while
  // "qn_video_legacy.old.dll" has the stem "qn_video_legacy.old" and does not. The folder's name
  // plays no part.
  const Case cases[] = {
      {"qn_video_legacy.dll", true},      {"plugins/QN_Audio_Legacy.DLL", true},
      {"orvo_rsp_preview", true},         {"qn_video_legacy2.dll", false},
      {"qn_video_legacy.old.dll", false}, {"legacy/qn_fixture.dll", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PluginUtil::is_outdated_first_party(c.path), c.outdated) << c.path;

  // A valid plugin under an outdated name is not even loaded.
  const std::filesystem::path dir = test_paths::scratch_dir("outdated");
  const std::filesystem::path copy =
      dir / ("Quillon_Input_Beta" + fixture_path("vireo_full").extension().string());
  std::filesystem::copy_file(fixture_path("vireo_full"), copy);
  PluginLoadResult r = PluginUtil::load_dll(copy);
  EXPECT_EQ(r.error, "Outdated first-party plugin");
  EXPECT_EQ(r.plugin, nullptr);
  // The copy is a good plugin, so a check made after opening it could give the same error; that
  // the library is not loaded rules out a module left behind.
  EXPECT_FALSE(platform::library_is_loaded(copy));
}

TEST_F(PluginLoading, LoadsFromFoldersOutsideTheAnsiCodePage) {
  const std::filesystem::path dir = test_paths::scratch_dir("wide") / std::filesystem::path(u8"Ωμέγα 日本語");
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy = dir / fixture_path("vireo_full").filename();
  std::filesystem::copy_file(fixture_path("vireo_full"), copy);
  std::unique_ptr<Plugin> plugin = load(copy);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->name(), "Fixture Vireo");
  EXPECT_EQ(plugin->path(), copy);
}

TEST_F(PluginLoading, PathsPickBuiltInsNullPluginsOrLibraries) {
  struct Case {
    const char* path;
    PluginType requested;
    PluginType type;
    const char* name;
  };
  const Case cases[] = {
      {"<builtin>/NoVideo", PluginType::Video, PluginType::Video, "No Video (built-in)"},
      // The marker decides, not the type asked for.
      {"<builtin>/NoVideo", PluginType::Audio, PluginType::Video, "No Video (built-in)"},
      {"<builtin>/NoAudio", PluginType::Rsp, PluginType::Audio, "No Audio (built-in)"},
      {"<builtin>/NoInput", PluginType::Input, PluginType::Input, "No Input (built-in)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PluginLoadResult r = PluginUtil::create_plugin(c.path, c.requested);
    ASSERT_NE(r.plugin, nullptr) << r.error;
    EXPECT_EQ(r.plugin->type(), c.type);
    EXPECT_EQ(r.plugin->name(), c.name);
    EXPECT_EQ(r.plugin->path(), std::filesystem::path(c.path));
    // A built-in plugin lives in the program and has no library handle, so code that uses module()
    // has to allow for null.
    EXPECT_EQ(r.plugin->module(), nullptr);
  }
  EXPECT_EQ(host.lines(FrontendLogger::View, "[Plugin] Created built-in plugin No Audio (built-in)").size(),
            1u);

  // Any other marker path is a library path.
  PluginLoadResult other = PluginUtil::create_plugin("<builtin>/Other", PluginType::Video);
  EXPECT_EQ(other.plugin, nullptr);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(other.error, m, std::regex(R"(LoadLibrary \(code ([0-9]+)\))")))
      << other.error;
  // A code of 0 would mean that the system's error was lost before it went into the text.
  EXPECT_NE(m[1].str(), "0");

  // An empty path gives the type's full built-in plugin, once that plugin is part of the program.
  for (PluginType type : {PluginType::Video, PluginType::Audio, PluginType::Input, PluginType::Rsp}) {
    SCOPED_TRACE(plugin_type_name(type));
    PluginLoadResult r = PluginUtil::create_plugin({}, type);
    // What is expected depends on the program under test: without a row for the type's full plugin
    // the error is wanted, with one the plugin itself. Either way the test passes in builds with
    // and without these plugins.
    if (!builtin_plugin_row(type, false)) {
      EXPECT_EQ(r.error, "Built-in plugin metadata missing");
      EXPECT_EQ(r.plugin, nullptr);
    } else {
      ASSERT_NE(r.plugin, nullptr) << r.error;
      EXPECT_EQ(r.plugin->type(), type);
      EXPECT_TRUE(r.plugin->path().empty());
      EXPECT_TRUE(r.plugin->name().ends_with(" (built-in)")) << r.plugin->name();
    }
  }
}

}  // namespace
