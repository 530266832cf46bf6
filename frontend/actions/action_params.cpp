// The program's action parameters and validators; see action_params.h.
#include "frontend/actions/action_params.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "frontend/actions/app_action_paths.h"
#include "frontend/actions/app_text.h"
#include "frontend/main_context.h"

namespace ActionParams {
namespace {

// What std::stol reads of the text: leading blanks, a sign, digits; none when no digit was read,
// the value overflowed a long or the text goes on after the digits.
std::optional<long long> parse_whole_integer(std::string_view text) {
  // strtoll needs a terminated string, which a string_view does not promise, so the text is copied
  // first.
  const std::string copy(text);
  const char* begin = copy.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success; a leftover ERANGE would
  // refuse a good number.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  // The first test also catches empty text, which would pass the length test below as 0 == 0 and
  // come out as the number 0.
  if (end == begin || errno == ERANGE) return std::nullopt;
  // "12abc" stops after two of five characters and is refused; so is "12 ", since blanks are
  // skipped in front but not behind.
  if (static_cast<size_t>(end - begin) != copy.size()) return std::nullopt;
  // strtoll accepts what stoi skips too ("0x" is not read as hex in base 10), so only the range is left.
  return value;
}

// Uses the error_code overload of exists, so an unreadable drive or folder gives false where the
// other overload would throw.
bool path_exists(std::string_view text) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(AppText::path_from_utf8(text), ec);
  return !ec && exists;
}

// Maps A to Z alone and ignores the locale, so bytes of a UTF-8 sequence pass unchanged.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The size test comes first because the loop indexes both texts by the length of a.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Replaces the accept-everything default validator; get_initial_value and get_hints stay empty.
ActionManager::ActionParam param(std::string key, std::string name,
                                 std::optional<std::string> (*validator)(std::string_view)) {
  ActionManager::ActionParam p;
  p.key = std::move(key);
  p.name = std::move(name);
  p.validator = validator;
  return p;
}

}  // namespace

// The result holds a string even for an empty message, and so still counts as a refusal.
std::optional<std::string> make_param_error(std::string_view message) {
  return std::string(message);
}

// Null stands for "accepted", which lets a validator pick its result in one conditional
// expression.
std::optional<std::string> to_optional_string(const char* message) {
  if (!message) return std::nullopt;
  return std::string(message);
}

std::optional<std::string> accept_any_param(std::string_view) {
  return std::nullopt;
}

std::optional<std::string> validate_nonempty_param(std::string_view text) {
  return to_optional_string(text.empty() ? "Value must not be empty." : nullptr);
}

// The parser works in long long, so the 32-bit limit is applied here: "2147483647" passes,
// "2147483648" parses but is refused. multi_frame_advance_direct reads its count with std::stoi
// and depends on this range.
std::optional<std::string> validate_integer_param(std::string_view text) {
  const auto value = parse_whole_integer(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return make_param_error("Value must be an integer.");
  return std::nullopt;
}

// A sign is allowed by the parser, so "+7" passes, while "-1" parses and fails the range test.
std::optional<std::string> validate_u16_param(std::string_view text) {
  const auto value = parse_whole_integer(text);
  if (!value || *value < 0 || *value > 0xFFFF) return make_param_error("Value must be an integer from 0 to 65535.");
  return std::nullopt;
}

std::optional<std::string> validate_bool_param(std::string_view text) {
  if (text == "0" || text == "1") return std::nullopt;
  return make_param_error("Value must be either 0 or 1.");
}

// Checked left to right: the core, then its parser function, then the text, so a missing core or
// function refuses the text and is not called through.
std::optional<std::string> validate_seek_string_param(std::string_view text) {
  CoreCtx* core = g_main_ctx.core;
  if (!core || !core->vcr_parse_seek_string || !core->vcr_parse_seek_string(std::string(text)))
    return make_param_error("Invalid seek string.");
  return std::nullopt;
}

std::optional<std::string> validate_path_exists_param(std::string_view text) {
  return to_optional_string(path_exists(text) ? nullptr : "Path does not exist.");
}

// Existence is tested first, so a missing file gets that message whatever its extension. The
// extension carries its dot: ".Z64" has four characters against three for "z64", and the rest is
// compared from the second one. A name without an extension gives an empty text and matches
// nothing.
std::optional<std::string> validate_rom_path_param(std::string_view text) {
  if (!path_exists(text)) return make_param_error("ROM path does not exist.");
  const std::string extension = AppText::utf8_from_path(AppText::path_from_utf8(text).extension());
  for (const auto ext : AppActionPaths::rom_extensions) {
    if (extension.size() == ext.size() + 1 && extension[0] == '.' &&
        equals_ascii_nocase(std::string_view(extension).substr(1), ext))
      return std::nullopt;
  }
  return make_param_error("Invalid ROM file extension.");
}

// The keys in these lists are the ones handlers look up with args.at, as load_rom_direct does with
// "path"; rename both together.
std::vector<ActionManager::ActionParam> load_rom_params() {
  return {param("path", "Path", validate_rom_path_param)};
}

// Zero and negative counts pass on purpose: multi_frame_advance_direct gives them their own
// meaning.
std::vector<ActionManager::ActionParam> multi_frame_advance_params() {
  return {param("count", "Frame Count", validate_integer_param)};
}

// The target of a recording need not exist yet, so its path must merely be non-empty; playback
// below asks for an existing one.
std::vector<ActionManager::ActionParam> start_movie_recording_params() {
  return {param("path", "Path", validate_nonempty_param), param("start_flag", "Start Flag", validate_u16_param),
          param("author", "Author (optional)", accept_any_param),
          param("description", "Description (optional)", accept_any_param)};
}

std::vector<ActionManager::ActionParam> start_movie_playback_params() {
  return {param("path", "Path", validate_path_exists_param), param("author", "Author (optional)", accept_any_param),
          param("description", "Description (optional)", accept_any_param)};
}

std::vector<ActionManager::ActionParam> seek_params() {
  return {param("frame", "Frame", validate_seek_string_param)};
}

std::vector<ActionManager::ActionParam> start_capture_params() {
  return {param("path", "Path", validate_nonempty_param), param("ask_preset", "Ask for preset?", validate_bool_param)};
}

std::vector<ActionManager::ActionParam> load_script_params() {
  return {param("path", "Path", validate_path_exists_param)};
}

}  // namespace ActionParams
