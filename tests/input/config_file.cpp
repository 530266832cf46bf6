// OrvoInput.json: defaults, the reading rules, fall-back to defaults without losing the user's file.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/input/input_host_fixture.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Checks how the input configuration is loaded from and saved to OrvoInput.json, using real files
// in a scratch folder. A typical test writes raw JSON text, calls the load, then looks at the
// shared input_config(), the collected log lines and the bytes left on disk. Both the
// configuration and the log outlive a single test, so the fixture resets them before each one.
// Loading and saving are linked: a failed load changes what the next save does with the old file.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Opening for output truncates what was there, and binary mode keeps the bytes unchanged, so later
// comparisons with read_text are exact. The stream closes on return, before any load reads the
// file.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

class ConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the running test's name, so files left by one test cannot be picked up by
    // another.
    dir = test_paths::scratch_dir(
        "input_config_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // This also empties the log, so a test sees only lines logged after this point.
    input_test::install_host(dir);
    input_config() = InputConfig{};
    file = dir / "OrvoInput.json";
  }
  fs::path dir, file;
};

TEST_F(ConfigFile, NoFileGivesDefaultsAndCreatesIt) {
  // A non-default value is planted first; finding 0 afterwards shows that the load resets the
  // configuration instead of leaving it as it was.
  input_config().always_on_top = 1;
  input_config_load();
  const InputConfig& c = input_config();
  EXPECT_EQ(c.always_on_top, 0);
  EXPECT_EQ(c.float_from_parent, 1);
  EXPECT_EQ(c.titlebar, 1);
  EXPECT_EQ(c.client_drag, 1);
  EXPECT_EQ(c.input_when_emu_unfocused, 1);
  EXPECT_EQ(c.controller_active[0], 1);
  EXPECT_EQ(c.controller_active[1], 0);
  EXPECT_EQ(c.controller_config[0], controller_config_keyboard_defaults());
  EXPECT_EQ(c.controller_config[3], ControllerConfig{});
  EXPECT_EQ(c.controller_config[0].y.key_negative, 0x57);
  ASSERT_TRUE(fs::exists(file));
  json j = json::parse(read_text(file));
  // nlohmann::json keeps object keys sorted, so these are the alphabetically first and last keys,
  // not the order in the file.
  EXPECT_EQ(j.begin().key(), "always_on_top");
  EXPECT_EQ((--j.end()).key(), "wrap_joystick");
  EXPECT_TRUE(j["preferred_device_guid"].is_null());
  EXPECT_TRUE(j["preferred_device_path"].is_null());
  // On/off settings are saved as integers, not as JSON booleans.
  EXPECT_TRUE(j["titlebar"].is_number_integer());
  EXPECT_TRUE(input_test::logged("T Loading config..."));
  EXPECT_TRUE(input_test::logged("T Saving config..."));
}

TEST_F(ConfigFile, EmptyObjectLoadsDefaultsAndIsNotRewritten) {
  write_text(file, "{}");
  input_config().titlebar = 0;
  input_config_load();
  EXPECT_EQ(input_config().titlebar, 1);
  EXPECT_EQ(input_config().controller_config[0], controller_config_keyboard_defaults());
  // Only a missing file is created by loading; an existing one that lacks keys stays byte for byte
  // the same.
  EXPECT_EQ(read_text(file), "{}");
}

TEST_F(ConfigFile, EmptyControllerObjectsLeaveAllUnbound) {
  // Unlike an absent controller_config, which gives controller 1 the keyboard defaults, an empty
  // object present in the list means nothing is bound.
  write_text(file, R"({"controller_config":[{},{},{},{}]})");
  input_config_load();
  for (const auto& cc : input_config().controller_config) EXPECT_EQ(cc, ControllerConfig{});
}

TEST_F(ConfigFile, ValueTypes) {
  // Numbers and booleans convert to the field's type: true becomes 1, false becomes 0.0, and 2.9
  // and 1.5 are cut to 2 and 1. The fifth controller_active entry and the unknown key do not make
  // the load fail.
  write_text(file, R"({"always_on_top":true,"loop_combo":2.9,"controller_active":[0,1,1,0,7],
    "controller_config":[{"x_scale":false,"mag1_val":60,"a":{"key":65,"hat":1.5}},{},{},{}],
    "preferred_device_path":"/dev/input/event4","preferred_device_guid":null,"unknown":[1]})");
  input_config_load();
  const InputConfig& c = input_config();
  EXPECT_EQ(c.always_on_top, 1);
  EXPECT_EQ(c.loop_combo, 2);
  EXPECT_EQ(c.controller_active[2], 1);
  EXPECT_EQ(c.controller_config[0].x_scale, 0.0f);
  EXPECT_EQ(c.controller_config[0].mag1_val, 60u);
  EXPECT_EQ(c.controller_config[0].a.key, 65);
  EXPECT_EQ(c.controller_config[0].a.hat, 1);
  EXPECT_EQ(c.preferred_device_path, "/dev/input/event4");
  EXPECT_FALSE(c.preferred_device_guid.has_value());
  EXPECT_FALSE(input_test::logged("W Config load failed, using defaults..."));
}

TEST_F(ConfigFile, GuidForms) {
  struct Case {
    const char* text;
    bool present;
    uint8_t first;
  };
  // A number still yields a GUID, with first byte 0, whereas null or a missing key yields none. In
  // text form two hex digits make one byte, so "ab" gives 0xab.
  const Case cases[] = {{R"({})", false, 0},
                        {R"({"preferred_device_guid":null})", false, 0},
                        {R"({"preferred_device_guid":5})", true, 0},
                        {R"({"preferred_device_guid":"ab000000000000000000000000000001"})", true, 0xab}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    write_text(file, k.text);
    input_config_load();
    // Must stop the test on a mismatch, since the GUID is dereferenced below.
    ASSERT_EQ(input_config().preferred_device_guid.has_value(), k.present);
    if (k.present) {
      EXPECT_EQ(input_config().preferred_device_guid->data[0], k.first);
    }
  }
}

// One bad value falls back to the defaults; the user's file survives as a backup before it is replaced.
TEST_F(ConfigFile, BadValuesFallBackAndKeepBackupOnNextSave) {
  // Each text has one fault: a wrong type, a list shorter than four, a number out of range (1e20
  // exceeds 64 bits, -3e9 is below -2147483648), a root that is not an object, or cut-off JSON.
  const char* bad[] = {
      R"({"controller_config":[{"x_scale":"a"},{},{},{}]})",
      R"({"controller_active":[1,1]})",
      R"({"controller_config":[5,{},{},{}]})",
      R"({"preferred_device_path":3})",
      R"({"controller_config":[{"a":{"key":1e20}},{},{},{}]})",
      R"({"dialog_expanded":[0,0,0,-3e9]})",
      // Beyond a float: it would load as infinity and save as null.
      R"({"controller_config":[{},{"y_scale":-1e39},{},{}]})",
      R"([])",
      R"({"titlebar":)",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // The previous round's backup would otherwise fail the check below that loading alone makes
    // none.
    fs::remove(dir / "OrvoInput.json.bak");
    write_text(file, text);
    input_config().titlebar = 0;
    input_test::logs().clear();
    input_config_load();
    EXPECT_TRUE(input_test::logged("W Config load failed, using defaults..."));
    EXPECT_EQ(input_config().titlebar, 1);
    EXPECT_EQ(read_text(file), text) << "a failed load must leave the file alone";
    EXPECT_FALSE(fs::exists(dir / "OrvoInput.json.bak"));
    input_config_save();
    // The backup holds the user's exact text, while the file itself now holds valid JSON.
    EXPECT_EQ(read_text(dir / "OrvoInput.json.bak"), text);
    EXPECT_TRUE(json::accept(read_text(file)));
    // Only the first save after the failure keeps a copy.
    input_config_save();
    // The name .bak is already taken, so a second copy would have shown up under .bak.1.
    EXPECT_FALSE(fs::exists(dir / "OrvoInput.json.bak.1"));
  }
}

// With no backup name free the unreadable file is not replaced at all.
TEST_F(ConfigFile, NoBackupNoReplacement) {
  write_text(file, R"({"titlebar":"x"})");
  write_text(dir / "OrvoInput.json.bak", "");
  // Together with the plain .bak this occupies 1000 names, up to .bak.999. Empty files count as
  // taken too.
  for (int n = 1; n < 1000; ++n) write_text(dir / ("OrvoInput.json.bak." + std::to_string(n)), "");
  input_config_load();
  input_config_save();
  EXPECT_EQ(read_text(file), R"({"titlebar":"x"})");
  EXPECT_TRUE(input_test::logged("E Cannot keep a backup of '" + file.string() + "'; it is not replaced"));
}

TEST_F(ConfigFile, RoundTrip) {
  InputConfig c;
  c.always_on_top = 1;
  c.dialog_expanded[3] = 1;
  c.controller_rumblepak[2] = 1;
  c.controller_config[2].a = {3, -1, 0, -1, 0, 0};
  c.controller_config[1].x = {0, 0, 0};
  c.controller_config[1].x_scale = 0.5f;
  // Sixteen different bytes, so a swapped or dropped byte shows in the comparison.
  c.preferred_device_guid = SDL_GUID{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  input_config() = c;
  input_config_save();
  // Wiping the configuration ensures that the values checked below come from the file.
  input_config() = InputConfig{};
  input_config_load();
  const InputConfig& r = input_config();
  EXPECT_EQ(r.always_on_top, 1);
  EXPECT_EQ(r.dialog_expanded[3], 1);
  EXPECT_EQ(r.controller_rumblepak[2], 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.controller_config[i], c.controller_config[i]);
  ASSERT_TRUE(r.preferred_device_guid);
  EXPECT_EQ(std::memcmp(r.preferred_device_guid->data, c.preferred_device_guid->data, 16), 0);
  // A path that was never set must come back absent, not as an empty string.
  EXPECT_FALSE(r.preferred_device_path);
}

TEST_F(ConfigFile, UnreadableFolderIsAFailureNotAbsence) {
  // A path component that is a file makes the existence check fail for another reason than absence
  // on some systems and report absence on others; either way nothing is lost and nothing throws.
  write_text(dir / "blocker", "x");
  // Replaces the folder set by SetUp, so the configuration path now lies beneath a regular file
  // and can be neither read nor created.
  input_test::install_host(dir / "blocker");
  input_config_load();
  EXPECT_EQ(input_config().titlebar, 1);
  EXPECT_EQ(read_text(dir / "blocker"), "x");
}

}  // namespace
