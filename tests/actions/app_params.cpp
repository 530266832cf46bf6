// The validators of the program's action parameters and the parameter lists they guard.
#include <gtest/gtest.h>

#include <fstream>

#include "frontend/actions/action_params.h"
#include "frontend/main_context.h"
#include "tests/support/app_action_doubles.h"
#include "tests/support/test_paths.h"

namespace {

using namespace ActionParams;
namespace fs = std::filesystem;
using Validator = std::optional<std::string> (*)(std::string_view);

// One row of a validator table. The validators share one signature, so different ones can stand in
// the same list.
struct Case {
  Validator validator;
  std::string text;
  std::optional<std::string> message;  // none: accepted
};

// Compares the whole optional, so a row fails on a wrong message as well as on a wrong verdict.
// The quoted text in the output makes stray spaces visible.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(c.validator(c.text), c.message) << "'" << c.text << "'";
}

// Integers must fit 32 signed bits and use up the whole text: a leading space or plus sign passes,
// a trailing space does not. 2147483647 is the last accepted value and 2147483648 the first
// refused. The boolean check compares the exact text, so "01" and " 1" fail although they read as
// 1. A single space counts as not empty.
TEST(ActionParamValidators, TextValidators) {
  const std::string integer = "Value must be an integer.";
  const std::string boolean = "Value must be either 0 or 1.";
  const std::string u16 = "Value must be an integer from 0 to 65535.";
  check({
      {validate_integer_param, "42", {}},
      {validate_integer_param, "-7", {}},
      {validate_integer_param, "+3", {}},
      {validate_integer_param, " 12", {}},
      {validate_integer_param, "2147483647", {}},
      {validate_integer_param, "-2147483648", {}},
      {validate_integer_param, "12 ", integer},
      {validate_integer_param, "0x10", integer},
      {validate_integer_param, "1.5", integer},
      {validate_integer_param, "", integer},
      {validate_integer_param, "2147483648", integer},
      {validate_integer_param, "99999999999999999999", integer},
      {validate_integer_param, "abc", integer},
      {validate_bool_param, "0", {}},
      {validate_bool_param, "1", {}},
      {validate_bool_param, "true", boolean},
      {validate_bool_param, "01", boolean},
      {validate_bool_param, " 1", boolean},
      {validate_bool_param, "", boolean},
      {validate_nonempty_param, " ", {}},
      {validate_nonempty_param, "", std::string("Value must not be empty.")},
      {accept_any_param, "", {}},
      // A movie's start flags are 16 bits: -1 and 65538 would be read as other flags.
      {validate_u16_param, "0", {}},
      {validate_u16_param, "65535", {}},
      {validate_u16_param, "-1", u16},
      {validate_u16_param, "65536", u16},
      {validate_u16_param, "65538", u16},
      {validate_u16_param, "2x", u16},
  });
}

TEST(ActionParamValidators, SeekStringsGoToTheCoresParser) {
  action_doubles::Harness h;  // its core accepts everything but "" and "x"
  check({{validate_seek_string_param, "-3", {}},
         {validate_seek_string_param, "x", std::string("Invalid seek string.")}});
  // Without a core there is no parser to ask. "5", which the double would accept, must then be
  // refused instead of following a null pointer.
  g_main_ctx.core = nullptr;
  EXPECT_EQ(validate_seek_string_param("5"), std::string("Invalid seek string."));
}

// Existence is checked before the extension: absent.z64 has a good extension and is still reported
// as missing, and so is the empty text. Only the last extension counts, so game.n64.txt is
// refused. The plain path check has no extension rule and accepts a directory too.
TEST(ActionParamValidators, PathsExistAndRomsHaveAKnownExtensionInAnyCase) {
  const fs::path dir = test_paths::scratch_dir("actions-app-params");
  // Where the file system ignores case, game.z64 and GAME.Z64 are one file. The rows hold either
  // way, because each name can still be opened.
  for (const char* name : {"game.z64", "GAME.Z64", "game.N64", "game.n64.txt", "game"}) std::ofstream(dir / name) << "x";
  const auto at = [&](const char* name) { return (dir / name).string(); };
  const std::string missing = "ROM path does not exist.";
  const std::string bad_ext = "Invalid ROM file extension.";
  check({
      {validate_rom_path_param, at("game.z64"), {}},
      {validate_rom_path_param, at("GAME.Z64"), {}},
      {validate_rom_path_param, at("game.N64"), {}},
      {validate_rom_path_param, at("game.n64.txt"), bad_ext},
      {validate_rom_path_param, at("game"), bad_ext},
      {validate_rom_path_param, at("absent.z64"), missing},
      {validate_rom_path_param, "", missing},
      {validate_path_exists_param, at("game"), {}},
      {validate_path_exists_param, dir.string(), {}},
      {validate_path_exists_param, at("absent"), std::string("Path does not exist.")},
      // A path the file system refuses to examine is "absent", not an exception.
      {validate_path_exists_param, std::string(5000, 'a'), std::string("Path does not exist.")},
  });
}

// The keys are the names under which callers pass arguments, as in {"count", "2x"}, so renaming
// one breaks them. The order is checked as well.
TEST(ActionParamValidators, ParameterListsOfTheSevenActions) {
  // Flattens each parameter to "key=name", so a whole list is compared at once and a failure
  // prints readable text.
  const auto keys = [](const std::vector<ActionManager::ActionParam>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.key + "=" + p.name);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(load_rom_params()), V{"path=Path"});
  EXPECT_EQ(keys(multi_frame_advance_params()), V{"count=Frame Count"});
  EXPECT_EQ(keys(start_movie_recording_params()),
            (V{"path=Path", "start_flag=Start Flag", "author=Author (optional)", "description=Description (optional)"}));
  EXPECT_EQ(keys(start_movie_playback_params()),
            (V{"path=Path", "author=Author (optional)", "description=Description (optional)"}));
  EXPECT_EQ(keys(seek_params()), V{"frame=Frame"});
  EXPECT_EQ(keys(start_capture_params()), (V{"path=Path", "ask_preset=Ask for preset?"}));
  EXPECT_EQ(keys(load_script_params()), V{"path=Path"});
  // Index 1 is the start flag. This ties the 16-bit check to the parameter that needs it, which
  // the validator table alone would not show.
  EXPECT_EQ(start_movie_recording_params()[1].validator("-1"), std::string("Value must be an integer from 0 to 65535."));
  // The playback parameters offer neither a preset value nor suggestions, so both callables must
  // be unset.
  for (const auto& p : start_movie_playback_params()) {
    EXPECT_FALSE(p.get_initial_value);
    EXPECT_FALSE(p.get_hints);
  }
}

}  // namespace
