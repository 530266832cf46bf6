// The AVI encoder with the system's AVIFile library and an uncompressed codec: a real file read back
// with the project's ffprobe and ffmpeg (every frame in order, a 44,100 Hz stereo stream as long as
// the sound given, the game's left channel on the left), a start without a preset that keeps an
// earlier capture, and an audio write made to fail through the seam.
#include "frontend/capture/vfw_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "config/config.h"
#include "frontend/frontend_service.h"
#include "tests/capture/support/capture_tools.h"
#include "tests/shell/support/log_capture.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace capture_test;

constexpr int k_width = 160, k_height = 120, k_fps = 60, k_rate = 32000;

std::string errors(shell_test::LogCapture& logs) {
  std::string text;
  for (const auto& l : logs.sink().lines())
    if (l.level >= spdlog::level::warn) text += l.text + "\n";
  return text;
}

class VfwAviTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_config;
    dir_ = test_paths::scratch_dir("vfw-avi");
    AviPreset::set_path_for_tests(dir_ / "avi.cfg");
    AviCompressOptions preset;
    preset.fcc_type = AviPreset::fourcc("vids");
    preset.fcc_handler = 0;  // uncompressed
    ASSERT_TRUE(AviPreset::save(dir_ / "avi.cfg", preset));
    // No message box may wait for a click under test.
    FrontendService::Presenter p;
    p.message_box = [this](std::string_view text, std::optional<std::string_view>, CoreMessageTone, HWND__*) {
      boxes_.emplace_back(text);
    };
    saved_presenter_ = FrontendService::set_presenter(p);
  }
  void TearDown() override {
    FrontendService::set_presenter(saved_presenter_);
    AviPreset::set_path_for_tests({});
    g_config = saved_;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Encoder::Params params(const fs::path& path, int arate = k_rate) const {
    return {path, k_width, k_height, k_fps, arate, false};
  }

  Config saved_;
  fs::path dir_;
  std::vector<std::string> boxes_;
  FrontendService::Presenter saved_presenter_;
};

TEST_F(VfwAviTest, RealFileHoldsEveryFrameAndTheWholeSound) {
  shell_test::LogCapture logs;
  g_config.synchronization_mode = 0;
  const fs::path out = dir_ / "capture.avi";
  WinVFWEncoder enc;
  ASSERT_EQ(enc.start(params(out)), std::nullopt);
  std::vector<std::vector<uint8_t>> frames;
  size_t given = 0;
  for (int i = 0; i < 60; ++i) {
    const size_t until = static_cast<size_t>(k_rate) * (i + 1) / k_fps;
    const auto audio = rdram_audio(until - given, 8000, -8000);  // as the game stores them
    given = until;
    ASSERT_TRUE(enc.append_audio(audio.data(), audio.size(), 16)) << errors(logs);
    frames.push_back(numbered_frame(k_width, k_height, static_cast<uint32_t>(i)));
    ASSERT_TRUE(enc.append_video(frames.back().data()));
  }
  ASSERT_TRUE(enc.stop());
  EXPECT_TRUE(boxes_.empty());

  size_t hash_lines = 0;
  for (const auto& l : logs.sink().lines())
    if (l.level == spdlog::level::trace && l.text.rfind("video buffer hash ", 0) == 0) ++hash_lines;
  EXPECT_EQ(hash_lines, 60u);

  EXPECT_EQ(probe(out, "v:0", "stream=width,height,r_frame_rate,nb_read_frames", true, dir_),
            "160\n120\n60/1\n60\n");
  EXPECT_EQ(probe(out, "a:0", "stream=codec_name,sample_rate,channels", false, dir_), "pcm_s16le\n44100\n2\n");

  // The sound: about one second, the game's left channel positive on the left.
  const fs::path raw_audio = dir_ / "audio.raw";
  ASSERT_EQ(run(ffmpeg(), {"-v", "error", "-y", "-i", utf8(out), "-map", "0:a", "-f", "s16le", "-c:a", "pcm_s16le",
                           utf8(raw_audio)}),
            0);
  const std::string pcm = read_text(raw_audio);
  EXPECT_NEAR(pcm.size() / 4.0, 44100.0, 3.0);
  for (size_t i = 1000; i + 1000 < pcm.size() / 4; i += 1013) {
    int16_t l, r;
    std::memcpy(&l, pcm.data() + i * 4, 2);
    std::memcpy(&r, pcm.data() + i * 4 + 2, 2);
    ASSERT_NEAR(l, 8000, 80) << "sample " << i;
    ASSERT_NEAR(r, -8000, 80) << "sample " << i;
  }

  // The frames in order, each as given (the decoder turns the bottom-up rows upright).
  const fs::path raw_video = dir_ / "frames.raw";
  ASSERT_EQ(run(ffmpeg(), {"-v", "error", "-y", "-i", utf8(out), "-map", "0:v", "-f", "rawvideo", "-pix_fmt",
                           "bgra", utf8(raw_video)}),
            0);
  const std::string pictures = read_text(raw_video);
  const size_t row = k_width * 4, size = row * k_height;
  ASSERT_EQ(pictures.size(), size * 60);
  for (size_t f = 0; f < 60; ++f) {
    size_t differing = 0;
    for (size_t y = 0; y < static_cast<size_t>(k_height); ++y)
      for (size_t x = 0; x < row; x += 4)
        for (size_t c = 0; c < 3; ++c)  // alpha may come back as 255
          if (static_cast<uint8_t>(pictures[f * size + (k_height - 1 - y) * row + x + c]) != frames[f][y * row + x + c])
            ++differing;
    ASSERT_EQ(differing, 0u) << "frame " << f;
  }

  std::error_code ec;
  fs::copy_file(out, fs::path(CAPTURE_VFW_DEMO_OUTPUT), fs::copy_options::overwrite_existing, ec);
}

TEST_F(VfwAviTest, FailedStartsKeepAnEarlierFileAndLeaveNoneOfTheirOwn) {
  const fs::path out = dir_ / "capture.avi";
  write_text(out, "an earlier capture");
  AviPreset::set_path_for_tests(dir_ / "missing.cfg");
  WinVFWEncoder enc;
  EXPECT_EQ(enc.start(params(out)),
            std::optional<std::string>("Failed to load options. Verify that the capture preset file is present."));
  EXPECT_EQ(read_text(out), "an earlier capture");

  AviPreset::set_path_for_tests(dir_ / "avi.cfg");
  const fs::path nowhere = dir_ / "no such folder" / "capture.avi";
  EXPECT_EQ(enc.start(params(nowhere)), std::optional<std::string>("Failed to open output file."));
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(VfwAviTest, AudioWriteFailingThroughTheSeamReturnsFalse) {
  AviFile::Api api = AviFile::system_api();
  auto audio_stream = std::make_shared<AviFile::Stream>(nullptr);
  auto create = api.create_stream;
  api.create_stream = [create, audio_stream](AviFile::File f, const AviFile::StreamInfo& info) {
    AviFile::Stream s = create(f, info);
    if (info.type == AviPreset::fourcc("auds")) *audio_stream = s;
    return s;
  };
  auto write = api.write;
  api.write = [write, audio_stream](AviFile::Stream s, int64_t start, int64_t n, const void* d, size_t size,
                                    uint32_t flags) { return s != *audio_stream && write(s, start, n, d, size, flags); };
  const fs::path out = dir_ / "failing.avi";
  WinVFWEncoder enc(api);
  ASSERT_EQ(enc.start(params(out, 44100)), std::nullopt);
  const auto frame = numbered_frame(k_width, k_height, 1);
  ASSERT_TRUE(enc.append_video(frame.data()));
  const auto audio = rdram_audio(736, 100, -100);  // a multiple of 8 bytes: written at once
  EXPECT_FALSE(enc.append_audio(audio.data(), audio.size(), 16));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Audio output failure!\nA call to AVIStreamWrite failed.\nPerhaps you ran out of memory?");
  EXPECT_TRUE(enc.stop());
  // The picture written before is in a file that still reads.
  EXPECT_EQ(probe(out, "v:0", "stream=nb_read_frames", true, dir_), "1\n");
}

}  // namespace
