#pragma once
// What the capture tests share: the project's ffmpeg, ffprobe and the fixture child, running a
// program to its end, and the test pictures and sounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/capture/child_process.h"
#include "frontend/capture/ffmpeg_command.h"

namespace capture_test {

inline std::string native(const char* path) {
  return std::filesystem::path(path).make_preferred().string();
}
inline std::string ffmpeg() {
  return native(CAPTURE_FFMPEG);
}
inline std::string ffprobe() {
  return native(CAPTURE_FFPROBE);
}
inline std::string fixture() {
  return native(CAPTURE_FIXTURE);
}

inline std::string utf8(const std::filesystem::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Runs `program` with `args` (each quoted) to its end, at most two minutes; its exit code, -1 when it
// could not start or did not end.
inline int run(const std::string& program, const std::vector<std::string>& args) {
  std::string line = FFmpegCommand::quote(program);
  for (const auto& a : args) line += " " + FFmpegCommand::quote(a);
  uint32_t error = 0;
  auto child = ChildProcess::spawn(program, line, error);
  if (!child) return -1;
  if (!ChildProcess::wait(*child, 120000)) return -1;
  return ChildProcess::exit_code(*child).value_or(-1);
}

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// ffprobe's answer for one entry list of one stream ("stream=nb_read_frames,r_frame_rate"), one value
// a line.
inline std::string probe(const std::filesystem::path& file, const std::string& stream,
                         const std::string& entries, bool count_frames,
                         const std::filesystem::path& scratch) {
  const auto out = scratch / "probe.txt";
  std::vector<std::string> args = {"-v",    "error", "-select_streams",   stream, "-show_entries",
                                   entries, "-of",   "default=nw=1:nk=1", "-o",   utf8(out)};
  if (count_frames) args.push_back("-count_frames");
  args.push_back(utf8(file));
  if (run(ffprobe(), args) != 0) return "ffprobe failed";
  return read_text(out);
}

// A frame whose first pixel (the bottom row's first, rows lying bottom-up) holds `number`: blue its
// low byte, green its high byte, red 0x5A, alpha 255; the rest a pattern of the number.
inline std::vector<uint8_t> numbered_frame(int width, int height, uint32_t number) {
  std::vector<uint8_t> f(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(i * 7 + number);
  f[0] = static_cast<uint8_t>(number);
  f[1] = static_cast<uint8_t>(number >> 8);
  f[2] = 0x5A;
  f[3] = 255;
  return f;
}

// `frames` sample frames as the RDRAM image holds them: the game's right channel first, then its
// left channel.
inline std::vector<uint8_t> rdram_audio(size_t frames, int16_t left, int16_t right) {
  std::vector<uint8_t> a(frames * 4);
  for (size_t i = 0; i < frames; ++i) {
    std::memcpy(&a[i * 4], &right, 2);
    std::memcpy(&a[i * 4 + 2], &left, 2);
  }
  return a;
}

}  // namespace capture_test
