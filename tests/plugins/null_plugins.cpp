// The built-in null plugins: their metadata, No Input's controllers, their exports from the program.
#include "plugins/null/null_plugins.h"

#include "tests/plugins/plugin_test_host.h"

using namespace plugin_test;

namespace {

// Tests the null plugins from two sides: by calling their exported functions directly, and by
// creating them from their marker paths and using them through the host's table. Structures are
// filled with a recognisable value before a call, so a field left unwritten, or one written
// without need, can be told from a correct answer. The TestHost member supplies the controller
// records, the input entries and the record of dialogs that the second way relies on.
class NullPlugins : public ::testing::Test {
 protected:
  TestHost host;
};

TEST_F(NullPlugins, MetadataNamesTypesAndDescription) {
  struct Case {
    void (*get_metadata)(VireoPluginMetadata*);
    uint8_t type;
    const char* name;
  };
  const Case cases[] = {{&VireoBuiltinNoVideoGetMetadata, 0, "No Video"},
                        {&VireoBuiltinNoAudioGetMetadata, 1, "No Audio"},
                        {&VireoBuiltinNoInputGetMetadata, 2, "No Input"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VireoPluginMetadata m;
    // A field that get_metadata leaves unwritten keeps the filler, which has no zero byte in it,
    // so a text without its terminator is noticed.
    std::memset(&m, 0xCC, sizeof m);
    c.get_metadata(&m);
    EXPECT_EQ(m.type, c.type);
    EXPECT_STREQ(m.name, c.name);
    // Has to pass before the description is read as a string, since the reads below run on to the
    // NUL. The length check after them asks for some text behind the common heading.
    ASSERT_NE(std::memchr(m.description, 0, sizeof m.description), nullptr);
    EXPECT_TRUE(std::string_view(m.description).starts_with("Built-in plugin for Quillon.\n\n"))
        << m.description;
    EXPECT_GT(std::strlen(m.description), std::strlen("Built-in plugin for Quillon.\n\n"));
  }
}

TEST_F(NullPlugins, NoInputPlugsInOneControllerWithoutAPak) {
  CoreControllerInfo records[4];
  for (CoreControllerInfo& r : records) r = {7, 7, 7};
  VireoSpec::Event event{};
  event.type = VireoSpec::event_controllers;
  event.payload = records;
  VireoBuiltinNoInputProcessEvent(event);
  // Fields in order: present, raw_data, pak. Port 1 alone is present, but all four records are
  // written, the absent ones too, with the pak value 1 that stands for none.
  const CoreControllerInfo want[4] = {{1, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i].present, want[i].present) << i;
    EXPECT_EQ(records[i].raw_data, want[i].raw_data) << i;
    EXPECT_EQ(records[i].pak, want[i].pak) << i;
  }

  // Every other event changes nothing, whatever its payload points at.
  for (uint8_t type : {0, 1, 3, 4, 5}) {
    for (CoreControllerInfo& r : records) r = {7, 7, 7};
    event.type = type;
    VireoBuiltinNoInputProcessEvent(event);
    // Three untouched fields of 7 add up to 21, so one changed field shows in the sum.
    for (const CoreControllerInfo& r : records) EXPECT_EQ(r.present + r.raw_data + r.pak, 21) << int(type);
  }
}

TEST_F(NullPlugins, SelectedByPathTheyRunThroughTheHost) {
  // Stale values in the core's own records show that initiation really passes them through the
  // plugin's controller event.
  for (CoreControllerInfo& r : host.params.controllers) r = {7, 7, 7};
  PluginLoadResult r = PluginUtil::create_plugin("<builtin>/NoInput", PluginType::Input);
  ASSERT_NE(r.plugin, nullptr) << r.error;
  auto* plugin = static_cast<VireoPlugin*>(r.plugin.get());
  EXPECT_TRUE(plugin->builtin());
  EXPECT_EQ(plugin->get_proc("VireoProcessEvent"), reinterpret_cast<void*>(&VireoBuiltinNoInputProcessEvent));
  EXPECT_EQ(plugin->get_proc("VireoGetWindows"), nullptr);
  EXPECT_EQ(plugin->get_proc("VireoGetKeys"), nullptr);
  plugin->initiate(host_table());
  // The game sees exactly one controller, in port 1.
  EXPECT_EQ(host.params.controllers[0].present, 1);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(host.params.controllers[i].present, 0);
  // Its buttons are the host's default: the sample stays as it was.
  CoreButtons keys{0x1234};
  host_table().input.GetKeys(0, &keys);
  EXPECT_EQ(keys.value, 0x1234u);
  // Has no check of its own: the call must simply be harmless for a plugin that ignores the event.
  host_table().input.RomOpen();
  EXPECT_EQ(vireo_entries(PluginType::Input).get_windows.load(), nullptr);

  // No configuration dialog of its own; the about box shows the description.
  plugin->config(0);
  plugin->about(0);
  const std::vector<Dialog> dialogs = host.dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].text, "'No Input (built-in)' has no configuration.");
  EXPECT_TRUE(dialogs[1].text.starts_with("Built-in plugin for Quillon.")) << dialogs[1].text;

  // Both are requested as video, although one is an audio plugin, because the marker path decides
  // what is created. Neither has an event function, so initiate has to manage without one.
  for (const char* path : {"<builtin>/NoVideo", "<builtin>/NoAudio"}) {
    PluginLoadResult n = PluginUtil::create_plugin(path, PluginType::Video);
    ASSERT_NE(n.plugin, nullptr) << n.error;
    EXPECT_EQ(static_cast<VireoPlugin*>(n.plugin.get())->get_proc("VireoProcessEvent"), nullptr);
    EXPECT_EQ(static_cast<VireoPlugin*>(n.plugin.get())->get_proc("VireoGetWindows"), nullptr);
    n.plugin->initiate(host_table());
  }
}

#if defined(_WIN32)
TEST_F(NullPlugins, ExportedFromTheProgramUnderTheirNames) {
  // A null name gives the module of the running program, so the lookup searches the program's own
  // export table. The address must equal the linked function's, which shows that both ways lead to
  // the same code.
  HMODULE program = GetModuleHandleW(nullptr);
  for (const char* name : {"VireoBuiltinNoVideoGetMetadata", "VireoBuiltinNoAudioGetMetadata",
                           "VireoBuiltinNoInputGetMetadata", "VireoBuiltinNoInputProcessEvent"})
    EXPECT_NE(GetProcAddress(program, name), nullptr) << name;
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(program, "VireoBuiltinNoInputProcessEvent")),
            reinterpret_cast<void*>(&VireoBuiltinNoInputProcessEvent));
}
#endif

}  // namespace
