#pragma once
// The parameters of the program's own actions and the validators they use. A validator takes the
// argument's text and returns the message that says why it is refused, or nothing; it changes no
// state and never throws (a file-system error while testing a path counts as "does not exist").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/actions/action_manager.h"

namespace ActionParams {

std::optional<std::string> make_param_error(std::string_view message);
std::optional<std::string> to_optional_string(const char* message);

std::optional<std::string> accept_any_param(std::string_view text);
// At least one character.
std::optional<std::string> validate_nonempty_param(std::string_view text);
// A decimal 32-bit signed integer over the whole text (leading blanks and a sign allowed).
std::optional<std::string> validate_integer_param(std::string_view text);
// A decimal integer from 0 to 65535 over the whole text: a movie's start flags.
std::optional<std::string> validate_u16_param(std::string_view text);
// Exactly "0" or "1".
std::optional<std::string> validate_bool_param(std::string_view text);
// A text the movie engine's seek-string parser accepts (the core of g_main_ctx; none: refused).
std::optional<std::string> validate_seek_string_param(std::string_view text);
// An existing file or folder; the text is UTF-8.
std::optional<std::string> validate_path_exists_param(std::string_view text);
// An existing path whose extension is one of the ROM extensions, compared without regard to ASCII case.
std::optional<std::string> validate_rom_path_param(std::string_view text);

// The parameter lists of the seven actions that take arguments.
std::vector<ActionManager::ActionParam> load_rom_params();
std::vector<ActionManager::ActionParam> multi_frame_advance_params();
std::vector<ActionManager::ActionParam> start_movie_recording_params();
std::vector<ActionManager::ActionParam> start_movie_playback_params();
std::vector<ActionManager::ActionParam> seek_params();
std::vector<ActionManager::ActionParam> start_capture_params();
std::vector<ActionManager::ActionParam> load_script_params();

}  // namespace ActionParams
