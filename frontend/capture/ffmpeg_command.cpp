/*
 * Builds the command line that starts ffmpeg and splits such a line into arguments. build puts the
 * program, input and output through quote and inserts the options untouched; split reads the first
 * argument by one rule and the rest by another.
 */
#include "frontend/capture/ffmpeg_command.h"

namespace FFmpegCommand {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

bool is_quotable(std::string_view text) {
  for (const char c : text) {
    // Without the cast, UTF-8 bytes above 127 would be negative where char is signed and would
    // count as control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || u < 0x20) return false;
  }
  return true;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == '\\') ++trailing;
  out.append(trailing, '\\');
  out += '"';
  return out;
}

std::string build(std::string_view program, std::string_view input, std::string_view options,
                  std::string_view output) {
  std::string line = quote(program);
  line += " -y -i ";
  line += quote(input);
  line += ' ';
  line += options;
  line += ' ';
  line += quote(output);
  return line;
}

std::vector<std::string> split(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = line.size();

  // The program's name: no escapes at all.
  std::string program;
  if (i < n && line[i] == '"') {
    ++i;
    while (i < n && line[i] != '"') program += line[i++];
    if (i < n) ++i;
  } else {
    while (i < n && !is_blank(line[i])) program += line[i++];
  }
  args.push_back(std::move(program));

  for (;;) {
    while (i < n && is_blank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !is_blank(line[i]))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          // Three backslashes and a quote give one backslash and a literal quote. After an even
          // count the quote is left for the next pass, which opens or closes a quoted part.
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        ++i;
        // Inside a quoted part "a""b" gives a"b, and the part stays open.
        if (quoted && i < n && line[i] == '"') {
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
      } else {
        arg += line[i++];
      }
    }
    // Pushed even when empty, so "" counts as an argument.
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace FFmpegCommand
