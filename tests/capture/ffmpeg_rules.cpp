// The rules behind the ffmpeg encoder that need no ffmpeg: the frame-dropping and frame-doubling rule,
// and the command line that must split back into exactly the arguments it was built from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "frontend/capture/encoder.h"
#include "frontend/capture/ffmpeg_command.h"

namespace {

TEST(CaptureSync, WritesByDifferenceAndMode) {
  const double differences[] = {-4, -3, 0, 3, 4};
  // Modes 1 "Audio" and any unknown value drop beyond -3 and double beyond 3 (strictly); 0 "None" and
  // 2 "Video" always write once.
  const int audio_rule[] = {0, 1, 1, 1, 2};
  for (const int32_t mode : {0, 1, 2, 7}) {
    for (int i = 0; i < 5; ++i) {
      const int expected = (mode == 1 || mode == 7) ? audio_rule[i] : 1;
      EXPECT_EQ(Encoder::sync_write_count(differences[i], mode), expected)
          << "d " << differences[i] << " mode " << mode;
    }
  }
  EXPECT_EQ(Encoder::sync_write_count(-3.0001, 1), 0);
  EXPECT_EQ(Encoder::sync_write_count(3.0001, 1), 2);
}

TEST(CaptureCommandLine, SplitsBackIntoProgramFlagsChannelOptionsAndPath) {
  struct Case {
    std::string program, output;
  };
  const Case cases[] = {
      {"C:\\ffmpeg\\bin\\ffmpeg.exe", "C:\\captures\\run.mp4"},
      {"C:\\Program Files\\ffmpeg\\ffmpeg.exe", "D:\\my captures\\first run.mp4"},
      {"/usr/local/bin/ffmpeg", "/home/user/Vidéos/ストリーム 1.mp4"},
      {"C:\\tools\\ffmpeg.exe", "\\\\server\\share\\dir\\"},  // trailing backslash stays literal
      {"ffmpeg", "C:\\a\\\\b\\\\\\c.mp4"},
  };
  const std::string channel = "\\\\.\\pipe\\quillonnut";
  for (const auto& c : cases) {
    const std::string line =
        FFmpegCommand::build(c.program, channel, "-c:v mpeg4 -c:a aac -vf vflip", c.output);
    const std::vector<std::string> expected = {c.program, "-y",  "-i",  channel, "-c:v",  "mpeg4",
                                               "-c:a",    "aac", "-vf", "vflip", c.output};
    EXPECT_EQ(FFmpegCommand::split(line), expected) << line;
  }
  // The default options quote their filter chain.
  const std::string line = FFmpegCommand::build("ffmpeg", "in", Config().ffmpeg_options, "out.mp4");
  const std::vector<std::string> expected = {
      "ffmpeg", "-y",   "-i",   "in",   "-c:v", "mpeg4", "-q:v", "3",
      "-c:a",   "aac",  "-b:a", "128k", "-vf",  "vflip,format=yuv420p", "out.mp4"};
  EXPECT_EQ(FFmpegCommand::split(line), expected);
}

TEST(CaptureCommandLine, SplitFollowsTheWindowsRules) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"p a\\\\\"b c\" d", {"p", "a\\b c", "d"}},  // 2n backslashes and a quote: n, and the quote opens
      {"p a\\\"b", {"p", "a\"b"}},                 // 2n + 1: a literal quote
      {"p a\\\\b", {"p", "a\\\\b"}},               // not before a quote: literal
      {"p \"a\"\"b\"", {"p", "a\"b"}},             // "" inside a quoted part
      {"\"C:\\dir x\\p.exe\"  \t a", {"C:\\dir x\\p.exe", "a"}},
      {"C:\\p\\\"x y", {"C:\\p\\\"x", "y"}},  // the program's name knows no escapes
      {"p \"\"", {"p", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(FFmpegCommand::split(c.line), c.args) << c.line;
}

TEST(CaptureCommandLine, RefusesWhatCannotBeQuoted) {
  EXPECT_TRUE(FFmpegCommand::is_quotable("C:\\captures\\Vidéo 1.mp4"));
  for (const std::string& bad :
       {std::string("out.mp4\" -i C:\\secret.txt \"x.mp4"), std::string("a\nb.mp4"), std::string("a\tb.mp4"),
        std::string("a\x1f"
                    "b"),
        std::string("a\0b", 3)})
    EXPECT_FALSE(FFmpegCommand::is_quotable(bad)) << bad;
}

}  // namespace
