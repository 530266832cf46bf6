// The AVI encoder over a recording stand-in for the AVIFile library: every start failure leaves
// nothing open and no file of its own, an earlier capture of the name survives every start that does
// not finish (a missing preset, a cancelled dialog, a failing step, a codec that takes no frame) and is
// replaced by one that does, the audio batches and the limit, the sound flushed at the stop, failing
// writes, and the frame rule with its trace line.
#include "frontend/capture/vfw_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>

#include <fmt/format.h>

#include "config/config.h"
#include "frontend/frontend_service.h"
#include "tests/capture/support/capture_tools.h"
#include "tests/shell/support/log_capture.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace capture_test;

// Stands in for avifil32: records the calls, creates the output file at the open, fails the call
// named in `fail`.
struct FakeAvi {
  // One write that succeeded; a write made to fail appears in `calls` but not here.
  struct Write {
    std::string stream;  // "video" (the compressed stream) or "audio"
    int64_t start, samples;
    std::vector<uint8_t> data;
    uint32_t flags;
  };
  // The name must equal the text given to failing(). It is read at each call, so a test can set it
  // after a good start and clear it again before the stop.
  std::string fail;
  AviFile::Choice choice = AviFile::Choice::Chosen;
  AviCompressOptions chosen;
  std::vector<std::string> calls;
  std::vector<Write> writes;
  // Goes up at a successful open or create and down at the release. A handle released twice ends
  // at -1, which all_released() reports just like one never released.
  std::map<std::string, int> open;  // handle name -> count still held
  int library = 0;
  AviCompressOptions compressed_with;

  // Just the addresses serve as handles, so the values are never set or read.
  int tag_file, tag_video, tag_audio, tag_compressed;
  // The names must match the keys used where the handles are counted, or the counts would not
  // balance. Any handle other than the first three counts as the compressed stream.
  std::string name_of(void* h) const {
    if (h == &tag_file) return "file";
    if (h == &tag_video) return "video stream";
    if (h == &tag_audio) return "audio stream";
    return "compressed stream";
  }
  // The call is recorded before the outcome is decided, so a failed call is listed too. An empty
  // `fail` matches no call, since each call has a name.
  bool failing(const std::string& call) {
    calls.push_back(call);
    return fail == call;
  }

  size_t written(const std::string& stream) const {
    size_t n = 0;
    for (const auto& w : writes)
      if (w.stream == stream) n += w.data.size();
    return n;
  }
  // The sizes in bytes, in the order written, show where the encoder cut its batches; a plain
  // total would hide that.
  std::vector<size_t> audio_runs() const {
    std::vector<size_t> r;
    for (const auto& w : writes)
      if (w.stream == "audio") r.push_back(w.data.size());
    return r;
  }

  // The functions hold `this`, so the FakeAvi must stay in place and outlive the encoder that uses
  // them. The tests declare it before the encoder, or keep it in the fixture.
  AviFile::Api api() {
    AviFile::Api a;
    // Not recorded in `calls`: an unmatched init or exit shows as a `library` count other than 0.
    a.init = [this] { ++library; };
    a.exit = [this] { --library; };
    a.open = [this](const fs::path& path) -> AviFile::File {
      if (failing("open")) return nullptr;
      // Comes after the failure check, so a failed open leaves no file. The text "RIFF" is how the
      // tests tell a new capture from an earlier one.
      write_text(path, "RIFF");
      ++open["file"];
      return &tag_file;
    };
    a.create_stream = [this](AviFile::File, const AviFile::StreamInfo& info) -> AviFile::Stream {
      const bool video = info.type == AviPreset::fourcc("vids");
      if (video) {
        EXPECT_EQ(info.scale, 1u);
        EXPECT_EQ(info.rate, 60u);
      } else {
        EXPECT_EQ(info.scale, 4u);
        // 176,400 / 4 gives 44,100 sample frames a second, each of 4 bytes: two channels of 16
        // bits. This is expected even when the game's sound comes at 32,000 Hz.
        EXPECT_EQ(info.rate, 176400u);
        EXPECT_EQ(info.sample_size, 4u);
        EXPECT_EQ(info.quality, -1);
      }
      if (failing(video ? "create video" : "create audio")) return nullptr;
      ++open[video ? "video stream" : "audio stream"];
      return video ? &tag_video : &tag_audio;
    };
    a.save_options = [this](AviFile::Stream, HWND__*, AviCompressOptions& o) {
      calls.push_back("dialog");
      // The options are left as they came unless the choice is Chosen, so a cancelled dialog
      // passes nothing on.
      if (choice == AviFile::Choice::Chosen) o = chosen;
      return choice;
    };
    a.make_compressed = [this](AviFile::Stream, const AviCompressOptions& o) -> AviFile::Stream {
      if (failing("make compressed")) return nullptr;
      // Kept so that a test can compare what reached the codec with what the dialog gave.
      compressed_with = o;
      ++open["compressed stream"];
      return &tag_compressed;
    };
    a.set_format = [this](AviFile::Stream s, const void*, size_t size) {
      // 18 bytes is the size of a WAVEFORMATEX and 40 that of a BITMAPINFOHEADER.
      EXPECT_EQ(size, s == &tag_audio ? 18u : 40u);
      return !failing(s == &tag_audio ? "audio format" : "video format");
    };
    a.write = [this](AviFile::Stream s, int64_t start, int64_t samples, const void* data, size_t size,
                     uint32_t flags) {
      const std::string stream = s == &tag_audio ? "audio" : "video";
      if (failing("write " + stream)) return false;
      const auto* b = static_cast<const uint8_t*>(data);
      // The audio bytes are copied so that a test can look at the samples later. For video the
      // size alone is kept: the vector holds that many zeros, not the picture.
      writes.push_back({stream, start, samples,
                        stream == "audio" ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>(size), flags});
      return true;
    };
    a.release_stream = [this](AviFile::Stream s) { --open[name_of(s)]; };
    a.release_file = [this](AviFile::File) { --open["file"]; };
    return a;
  }

  // The library count matters as well as the handles: each init needs its exit, also after a
  // failed start.
  bool all_released() const {
    return library == 0 && std::all_of(open.begin(), open.end(), [](const auto& e) { return e.second == 0; });
  }
};

// A frame is 8 * 4 * 4 = 128 bytes; the tests size their buffers from these two values.
constexpr int k_width = 8, k_height = 4;

// The configuration, the preset path and the presenter are shared by the whole program, so SetUp
// replaces them and TearDown puts them back for the tests that follow.
class VfwEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_config;
    // In this mode the sound decides whether a frame is written, doubled or dropped. The test for
    // mode 0 sets that itself.
    g_config.synchronization_mode = 1;
    dir_ = test_paths::scratch_dir("vfw-encoder");
    AviPreset::set_path_for_tests(dir_ / "avi.cfg");
    AviCompressOptions preset;
    preset.fcc_type = AviPreset::fourcc("vids");
    preset.fcc_handler = AviPreset::fourcc("DIB ");
    ASSERT_TRUE(AviPreset::save(dir_ / "avi.cfg", preset));
    FrontendService::Presenter p;
    // Title and text are joined as "title: text", so one comparison checks both; without a title
    // the entry begins with ": ".
    p.message_box = [this](std::string_view text, std::optional<std::string_view> title, CoreMessageTone,
                           HWND__*) { boxes_.push_back(std::string(title.value_or("")) + ": " + std::string(text)); };
    saved_presenter_ = FrontendService::set_presenter(p);
  }
  void TearDown() override {
    FrontendService::set_presenter(saved_presenter_);
    AviPreset::set_path_for_tests({});
    g_config = saved_;
    // With an error code the removal does not throw if something in the folder cannot be deleted.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The default of 32,000 Hz makes the encoder convert the sound. Tests that count exact bytes
  // pass 44,100, the output rate, so that what goes in comes out unchanged.
  Encoder::Params params(int arate = 32000, bool ask = false) const {
    return {dir_ / "out.avi", k_width, k_height, 60, arate, ask};
  }

  Config saved_;
  fs::path dir_;
  FakeAvi avi_;
  std::vector<std::string> boxes_;
  FrontendService::Presenter saved_presenter_;
};

TEST_F(VfwEncoderTest, EveryFailingStartStepReleasesAllAndLeavesNoFile) {
  // Each pair is the name the fake fails on and the text start() must then return.
  const std::pair<const char*, const char*> steps[] = {
      {"open", "Failed to open output file."},
      {"create video", "Failed to create video file stream."},
      {"make compressed", "Failed to make video compressed stream."},
      {"video format", "Failed to set video stream format."},
      {"create audio", "Failed to create audio stream."},
      {"audio format", "Failed to set audio stream format."},
  };
  for (const auto& [step, text] : steps) {
    FakeAvi avi;
    avi.fail = step;
    WinVFWEncoder enc(avi.api());
    EXPECT_EQ(enc.start(params()), std::optional<std::string>(text)) << step;
    // Checked while the encoder still lives, so start() itself must have released what it opened;
    // the destructor cannot have done it.
    EXPECT_TRUE(avi.all_released()) << step;
    EXPECT_FALSE(fs::exists(dir_ / "out.avi")) << step;
    // A failed start must leave the encoder refusing frames. The buffer has the full 128 bytes, so
    // its size is not the cause.
    EXPECT_FALSE(enc.append_video(std::vector<uint8_t>(k_width * k_height * 4).data())) << step;
  }
}

TEST_F(VfwEncoderTest, MissingOrShortPresetFailsBeforeTouchingAnything) {
  write_text(dir_ / "out.avi", "an earlier capture");
  // 0 stands for a file that is absent; 55 is one byte less than the 56-byte record.
  for (const size_t size : {size_t(0), size_t(55)}) {
    if (size == 0)
      fs::remove(dir_ / "avi.cfg");
    else
      write_text(dir_ / "avi.cfg", std::string(size, 'x'));
    FakeAvi avi;
    WinVFWEncoder enc(avi.api());
    EXPECT_EQ(enc.start(params()),
              std::optional<std::string>("Failed to load options. Verify that the capture preset file is present."));
    // init and exit do not appear in `calls`, so the library count is checked separately on the
    // next line.
    EXPECT_TRUE(avi.calls.empty());
    EXPECT_EQ(avi.library, 0);
    EXPECT_EQ(read_text(dir_ / "out.avi"), "an earlier capture");
  }
}

TEST_F(VfwEncoderTest, AskingShowsTheDialogAndKeepsTheChoiceAsPreset) {
  // Without a preset file the options can come from nowhere but the dialog.
  fs::remove(dir_ / "avi.cfg");
  avi_.chosen.fcc_type = AviPreset::fourcc("vids");
  avi_.chosen.fcc_handler = AviPreset::fourcc("MJPG");
  avi_.chosen.parms = {9, 8, 7};
  {
    WinVFWEncoder enc(avi_.api());
    ASSERT_EQ(enc.start(params(32000, true)), std::nullopt);
    EXPECT_EQ(avi_.compressed_with, avi_.chosen);
    EXPECT_TRUE(enc.stop());
  }
  EXPECT_TRUE(avi_.all_released());
  // Read back from the disk, which shows that the choice was saved and not just used for this
  // capture.
  const auto saved = AviPreset::load(dir_ / "avi.cfg");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->fcc_handler, AviPreset::fourcc("MJPG"));
  EXPECT_EQ(saved->parms, avi_.chosen.parms);

  // Cancelled: an empty text, no file of its own (the first capture stays) and no message.
  FakeAvi avi;
  avi.choice = AviFile::Choice::Cancelled;
  WinVFWEncoder enc(avi.api());
  write_text(dir_ / "out.avi", "the first capture");
  // An empty text differs from nullopt: nullopt means the capture started, the empty text that it
  // did not and there is nothing to tell the user.
  EXPECT_EQ(enc.start(params(32000, true)), std::optional<std::string>(""));
  EXPECT_TRUE(avi.all_released());
  EXPECT_EQ(read_text(dir_ / "out.avi"), "the first capture");
  EXPECT_FALSE(fs::exists(WinVFWEncoder::temp_path_for(dir_ / "out.avi")));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(VfwEncoderTest, AnEarlierCaptureSurvivesUntilANewOneIsFinished) {
  const std::vector<uint8_t> frame(k_width * k_height * 4);
  // `setup` prepares the fake before the encoder is made, `run` drives the encoder, and `replaced`
  // says whether the earlier file must have given way at the end.
  struct Case {
    const char* what;
    std::function<void(FakeAvi&)> setup;
    std::function<void(WinVFWEncoder&)> run;
    bool replaced;
  } const cases[] = {
      {"the codec dialog cancelled", [](FakeAvi& a) { a.choice = AviFile::Choice::Cancelled; },
       [this](WinVFWEncoder& e) { EXPECT_EQ(e.start(params(32000, true)), std::optional<std::string>("")); }, false},
      {"a start step failing", [](FakeAvi& a) { a.fail = "audio format"; },
       [this](WinVFWEncoder& e) { EXPECT_NE(e.start(params()), std::nullopt); }, false},
      {"a codec refusing every frame", [](FakeAvi& a) { a.fail = "write video"; },
       [&](WinVFWEncoder& e) {
         ASSERT_EQ(e.start(params()), std::nullopt);
         EXPECT_EQ(read_text(dir_ / "out.avi"), "an earlier capture") << "not while it runs";
         // The start succeeds and the stop returns true, yet no frame was taken, so the earlier
         // capture must stay.
         EXPECT_FALSE(e.append_video(frame.data()));
         EXPECT_TRUE(e.stop());
       },
       false},
      {"a capture that took a frame",
       [](FakeAvi&) {},
       [&](WinVFWEncoder& e) {
         ASSERT_EQ(e.start(params()), std::nullopt);
         EXPECT_EQ(read_text(dir_ / "out.avi"), "an earlier capture") << "not while it runs";
         EXPECT_TRUE(e.append_video(frame.data()));
         EXPECT_TRUE(e.stop());
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, so that none depends on what the case before left.
    write_text(dir_ / "out.avi", "an earlier capture");
    FakeAvi avi;
    c.setup(avi);
    {
      // The inner block ends the encoder before the files are checked, so cleaning up in the
      // destructor counts too; two of the cases never call stop().
      WinVFWEncoder enc(avi.api());
      c.run(enc);
    }
    EXPECT_TRUE(avi.all_released());
    EXPECT_EQ(read_text(dir_ / "out.avi"), c.replaced ? "RIFF" : "an earlier capture");
    EXPECT_FALSE(fs::exists(WinVFWEncoder::temp_path_for(dir_ / "out.avi")));
  }
  // Without an earlier file even a capture without frames is kept, as before.
  fs::remove(dir_ / "out.avi");
  {
    // No frame is given here. With no earlier file to protect, the empty capture still gets the
    // final name.
    WinVFWEncoder enc(avi_.api());
    ASSERT_EQ(enc.start(params()), std::nullopt);
    EXPECT_TRUE(enc.stop());
  }
  EXPECT_EQ(read_text(dir_ / "out.avi"), "RIFF");
  EXPECT_EQ(WinVFWEncoder::temp_path_for(dir_ / "out.avi"), dir_ / "out.capturing.avi");
}

TEST_F(VfwEncoderTest, ACaptureThatCannotReplaceItsFileIsKeptNamedAndNeverDeletedAfter) {
  // The file of that name cannot be replaced (here a folder that holds a file; under Windows a file
  // another program holds open fails so too).
  const std::vector<uint8_t> frame(k_width * k_height * 4);
  // A folder that is not empty cannot be replaced by renaming a file onto it, which makes the last
  // step of stop() fail on any platform.
  fs::create_directories(dir_ / "out.avi");
  write_text(dir_ / "out.avi" / "inside", "x");
  const fs::path kept = WinVFWEncoder::temp_path_for(dir_ / "out.avi");
  {
    WinVFWEncoder enc(avi_.api());
    ASSERT_EQ(enc.start(params()), std::nullopt);
    EXPECT_TRUE(enc.append_video(frame.data()));
    EXPECT_FALSE(enc.stop());
    // The message must name both the place where the capture now lies and the name it could not
    // take, so that the user can find it.
    EXPECT_NE(enc.stop_failure().find(kept.string()), std::string::npos) << enc.stop_failure();
    EXPECT_NE(enc.stop_failure().find((dir_ / "out.avi").string()), std::string::npos) << enc.stop_failure();
  }
  // Read after the encoder is gone: its destructor must not delete the kept capture as an
  // unfinished one.
  EXPECT_EQ(read_text(kept), "RIFF");
  // The next capture to that name leaves the kept one alone and writes beside it.
  fs::remove_all(dir_ / "out.avi");
  {
    // A new fake, whose open writes a file of its own; the kept file must not be the one it writes
    // to.
    FakeAvi avi;
    WinVFWEncoder enc(avi.api());
    ASSERT_EQ(enc.start(params()), std::nullopt);
    EXPECT_EQ(read_text(kept), "RIFF");
    // "out.capturing.avi" is taken by the kept capture, so the next name is tried with "-2".
    EXPECT_TRUE(fs::exists(dir_ / "out.capturing-2.avi"));
    EXPECT_TRUE(enc.append_video(frame.data()));
    EXPECT_TRUE(enc.stop());
    EXPECT_TRUE(enc.stop_failure().empty());
  }
  EXPECT_EQ(read_text(kept), "RIFF");
  EXPECT_EQ(read_text(dir_ / "out.avi"), "RIFF");
  // The second capture could take its final name, so nothing is left under the temporary one.
  EXPECT_FALSE(fs::exists(dir_ / "out.capturing-2.avi"));
}

TEST_F(VfwEncoderTest, AudioAtTheOutputRateIsWrittenInRunsOfEightBytes) {
  WinVFWEncoder enc(avi_.api());
  ASSERT_EQ(enc.start(params(44100)), std::nullopt);
  const auto a = rdram_audio(3, 8000, -8000);  // 12 bytes: not a multiple of 8
  ASSERT_TRUE(enc.append_audio(a.data(), 8, 16));
  EXPECT_EQ(avi_.audio_runs(), (std::vector<size_t>{8}));
  // 12 bytes are not a multiple of 8, so they wait in the buffer and no new run appears.
  ASSERT_TRUE(enc.append_audio(a.data(), 12, 16));
  EXPECT_EQ(avi_.audio_runs(), (std::vector<size_t>{8}));
  ASSERT_TRUE(enc.append_audio(a.data(), 4, 16));  // 16 buffered
  EXPECT_EQ(avi_.audio_runs(), (std::vector<size_t>{8, 16}));
  // The second stored value of each frame leads: the game's left.
  int16_t first[2];
  std::memcpy(first, avi_.writes.back().data.data(), 4);
  EXPECT_EQ(first[0], 8000);
  EXPECT_EQ(first[1], -8000);
  // The first run of 8 bytes held 2 sample frames, so this one starts at 2, and its 16 bytes are 4
  // frames. Positions count frames, not bytes.
  EXPECT_EQ(avi_.writes.back().start, 2);
  EXPECT_EQ(avi_.writes.back().samples, 4);
  // Left at the stop: written then.
  ASSERT_TRUE(enc.append_audio(a.data(), 12, 16));
  EXPECT_EQ(avi_.audio_runs().size(), 2u);
  // The stop writes the 12 bytes although they are not a multiple of 8; otherwise the end of the
  // sound would be lost.
  EXPECT_TRUE(enc.stop());
  EXPECT_EQ(avi_.audio_runs(), (std::vector<size_t>{8, 16, 12}));
  // 8 + 16 + 12 = 36 bytes, at 4 bytes a frame.
  EXPECT_EQ(enc.audio_written(), 9u);
}

TEST_F(VfwEncoderTest, RunsThatWouldPassTheLimitFlushFirstAndNothingIsLost) {
  WinVFWEncoder enc(avi_.api());
  ASSERT_EQ(enc.start(params(44100)), std::nullopt);
  const auto big = rdram_audio(75000, 100, -100);  // 300,000 bytes: more than the buffer holds
  ASSERT_TRUE(enc.append_audio(big.data(), 141116, 16));  // 4 short of the limit, not a multiple of 8
  EXPECT_TRUE(avi_.audio_runs().empty());
  // 141,116 + 8 = 141,124 would pass the limit of 141,120, so the buffered run goes out first. The
  // 8 new bytes are then a multiple of 8 and follow at once.
  ASSERT_TRUE(enc.append_audio(big.data(), 8, 16));
  EXPECT_EQ(avi_.audio_runs(), (std::vector<size_t>{141116, 8}));
  ASSERT_TRUE(enc.append_audio(big.data(), big.size(), 16));
  // The 300,000 bytes are split at the limit: twice 141,120, then the remaining 17,760, which is a
  // multiple of 8 and so does not wait.
  EXPECT_EQ(avi_.audio_runs(), (std::vector<size_t>{141116, 8, 141120, 141120, 17760}));
  EXPECT_TRUE(enc.stop());
  EXPECT_EQ(avi_.written("audio"), 141116u + 8 + 300000);
}

TEST_F(VfwEncoderTest, ASecondOfSoundAtAnotherRateReachesTheFileWhole) {
  WinVFWEncoder enc(avi_.api());
  ASSERT_EQ(enc.start(params(32000)), std::nullopt);
  size_t given = 0;
  for (int i = 0; i < 60; ++i) {
    // Computed from the start each time, so rounding does not add up: the blocks are 533, 533 and
    // 534 frames, and after 60 of them exactly 32,000 were given.
    const size_t until = 32000u * (i + 1) / 60;
    const auto a = rdram_audio(until - given, 8000, -8000);
    given = until;
    ASSERT_TRUE(enc.append_audio(a.data(), a.size(), 16));
    // The position is counted in video frames. After the first block it is 533 * 60 / 32,000 =
    // 0.999, hence the tolerance.
    EXPECT_NEAR(enc.audio().position(), i + 1, 0.01);
  }
  EXPECT_TRUE(enc.stop());
  // 32,000 frames in must come to about 44,100 out; converting block by block may cost or add a
  // frame or two.
  EXPECT_NEAR(static_cast<double>(enc.audio_written()), 44100.0, 2.0);
  EXPECT_EQ(avi_.written("audio"), enc.audio_written() * 4);
  // Each write starts where the last ended.
  int64_t next = 0;
  // No picture is given in this test, so the list holds audio alone and the positions can be
  // followed without a filter.
  for (const auto& w : avi_.writes) {
    EXPECT_EQ(w.start, next);
    next += w.samples;
  }
}

TEST_F(VfwEncoderTest, OtherWidthsAreDroppedWithOneLogLine) {
  shell_test::LogCapture logs;
  WinVFWEncoder enc(avi_.api());
  ASSERT_EQ(enc.start(params(44100)), std::nullopt);
  const auto a = rdram_audio(100, 1, 1);
  // The call returns true although the sound is dropped: an unsupported width must not end the
  // capture.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(enc.append_audio(a.data(), a.size(), 8));
  EXPECT_EQ(enc.audio().buffered(), 0u);
  // Each block of 400 bytes counts as 100 frames, at 4 bytes a frame even for this width.
  EXPECT_EQ(enc.audio().frames_received(), 300u);  // counted, so the picture goes on
  size_t lines = 0;
  for (const auto& l : logs.sink().lines())
    if (l.text.find("8 bits") != std::string::npos) ++lines;
  EXPECT_EQ(lines, 1u);
  EXPECT_TRUE(enc.stop());
  EXPECT_TRUE(avi_.audio_runs().empty());
}

TEST_F(VfwEncoderTest, FailingWritesReportFalseWithTheirMessage) {
  WinVFWEncoder enc(avi_.api());
  ASSERT_EQ(enc.start(params(44100)), std::nullopt);
  // Set after the start, so the streams exist and the write is the first call to fail.
  avi_.fail = "write audio";
  const auto a = rdram_audio(2, 1, 1);
  // 2 frames are 8 bytes, a full run, so the write is tried at once; a shorter block would just be
  // buffered and return true.
  EXPECT_FALSE(enc.append_audio(a.data(), a.size(), 16));
  EXPECT_EQ(enc.audio().buffered(), 8u);  // kept
  avi_.fail = "write video";
  const std::vector<uint8_t> frame(k_width * k_height * 4);
  EXPECT_FALSE(enc.append_video(frame.data()));
  EXPECT_EQ(enc.video_frames(), 0u);
  EXPECT_EQ(enc.video_index(), 1u);  // a failed write still uses its index
  EXPECT_EQ(boxes_, (std::vector<std::string>{
                        "AVI Encoder: Audio output failure!\nA call to AVIStreamWrite failed.\nPerhaps you ran out of memory?",
                        "AVI Encoder: Video output failure!\nA call to AVIStreamWrite failed.\nPerhaps you ran out of memory?"}));
  // The stop writes the kept 8 bytes, so the writes must work again before it.
  avi_.fail.clear();
  EXPECT_TRUE(enc.stop());
  EXPECT_TRUE(avi_.all_released());
  EXPECT_EQ(avi_.audio_runs(), (std::vector<size_t>{8}));  // the kept run, at the stop
}

TEST_F(VfwEncoderTest, FramesFollowTheRuleAndModeZeroTracesEachHash) {
  shell_test::LogCapture logs;
  // The mode is set before the start, and no sound is given: in mode 0 each frame is written once
  // all the same.
  g_config.synchronization_mode = 0;
  WinVFWEncoder enc(avi_.api());
  ASSERT_EQ(enc.start(params(44100)), std::nullopt);
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < 5; ++i) {
    const auto f = numbered_frame(k_width, k_height, i);
    ASSERT_TRUE(enc.append_video(f.data()));
    // The hash is taken over the frame's bytes as given, and eight upper-case digits keep leading
    // zeros.
    expected.push_back(fmt::format("video buffer hash {:08X}", WinVFWEncoder::fnv1a(f.data(), f.size())));
  }
  std::vector<std::string> traced;
  // Other levels are skipped, since just the trace lines are compared, in order.
  for (const auto& l : logs.sink().lines())
    if (l.level == spdlog::level::trace) traced.push_back(l.text);
  EXPECT_EQ(traced, expected);
  EXPECT_EQ(enc.video_frames(), 5u);
  for (const auto& w : avi_.writes) EXPECT_EQ(w.flags, AviFile::k_keyframe);
  EXPECT_TRUE(enc.stop());

  // Mode 1: no hash line; 4 frames of sound ahead doubles the frame, 4 behind drops it.
  logs.sink().clear();
  g_config.synchronization_mode = 1;
  FakeAvi avi;
  WinVFWEncoder audio_led(avi.api());
  ASSERT_EQ(audio_led.start(params(44100)), std::nullopt);
  // 44,100 / 60 = 735 sample frames last one picture, so these 2,940 put the sound 4 pictures
  // ahead.
  const auto sound = rdram_audio(44100 * 4 / 60, 0, 0);
  ASSERT_TRUE(audio_led.append_audio(sound.data(), sound.size(), 16));
  const auto f = numbered_frame(k_width, k_height, 0);
  ASSERT_TRUE(audio_led.append_video(f.data()));
  // With 4 pictures of sound and none written the difference is 4, so this one call writes the
  // frame twice.
  EXPECT_EQ(audio_led.video_frames(), 2u);
  // The differences 2, 1, 0, -1, -2 and -3 write once each; at -4 the frame is dropped.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(audio_led.append_video(f.data()));
  EXPECT_EQ(audio_led.video_frames(), 8u);
  // 4 pictures of sound against 8 written gives -4. A dropped frame still returns true, so the
  // count is what shows the drop.
  ASSERT_TRUE(audio_led.append_video(f.data()));
  EXPECT_EQ(audio_led.video_frames(), 8u);
  // Checked before the stop, so it covers the start, the sound and the frames since the log was
  // cleared.
  EXPECT_TRUE(logs.sink().lines().empty());
  EXPECT_TRUE(audio_led.stop());
}

TEST(CaptureVfwFnv, HashesAsFnv1a) {
  // With no bytes the result is the FNV offset basis, and the null pointer must not be read.
  EXPECT_EQ(WinVFWEncoder::fnv1a(nullptr, 0), 0x811C9DC5u);
  const uint8_t a[] = {'a'};
  // One round: the basis is XORed with the byte and then multiplied by the FNV prime. Multiplying
  // first would be FNV-1 and give another value.
  EXPECT_EQ(WinVFWEncoder::fnv1a(a, 1), 0xE40C292Cu);
  const std::string foobar = "foobar";
  EXPECT_EQ(WinVFWEncoder::fnv1a(reinterpret_cast<const uint8_t*>(foobar.data()), foobar.size()), 0xBF9CF968u);
}

}  // namespace
