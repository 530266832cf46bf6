#pragma once
// The command line that starts ffmpeg for a capture, by the rules Windows programs split their
// command line with (the C runtime's and CommandLineToArgvW's), so that one `ffmpeg_options` text
// means the same on every target: natively the line is split by these rules for posix_spawn.
//
//   "<program>" -y -i "<input channel>" <options> "<output path>"
//
// The options are the user's own text and go in as they are; everything else is quoted.
#include <string>
#include <string_view>
#include <vector>

namespace FFmpegCommand {

// Whether `text` can go between double quotes: it holds no double quote and no control character
// (codes 0 to 31, which Windows file names cannot hold either). An output path from a script that
// fails this would otherwise add arguments of its own to ffmpeg's command line.
bool is_quotable(std::string_view text);

// `text` between double quotes, each run of backslashes before the closing quote doubled so that it
// stays literal. `text` must be quotable.
std::string quote(std::string_view text);

// The whole command line, the program's own quoted name first.
std::string build(std::string_view program, std::string_view input, std::string_view options,
                  std::string_view output);

// Splits a command line into its arguments: the first by the program-name rule (up to the closing
// quote when it starts with one, else up to white space, backslashes literal), the others by the
// argument rules (2n backslashes and a quote: n backslashes and a quote that opens or closes a quoted
// part; 2n + 1 backslashes and a quote: n backslashes and a literal quote; "" inside a quoted part: a
// literal quote; other backslashes literal; spaces and tabs separate outside quoted parts).
std::vector<std::string> split(std::string_view line);

}  // namespace FFmpegCommand
