// The AVI capture's preset file "avi.cfg": the memory image it holds, the round trip, and broken or
// forged files that must give safe options; a failing write keeps the earlier preset.
#include "frontend/capture/avi_preset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "frontend/app_path.h"
#include "tests/capture/support/capture_tools.h"
#include "tests/shell/support/log_capture.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using capture_test::read_text;
using capture_test::write_text;

// The format stays empty with a size of 0, because a format does not come back from a file;
// otherwise the round trip could not compare equal.
AviCompressOptions sample_options() {
  AviCompressOptions o;
  o.fcc_type = AviPreset::fourcc("vids");
  o.fcc_handler = AviPreset::fourcc("XVID");
  o.key_frame_every = 30;
  o.quality = 7500;
  o.bytes_per_second = 123456;
  o.flags = 0x0C;
  o.cb_format = 0;
  o.parms = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  o.interleave_every = 5;
  return o;
}

// Copies the bytes, so the offset need not be aligned. The caller must make sure that 4 bytes
// follow it.
uint32_t at32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

TEST(CaptureVfwPreset, EncodesTheRecordAsItLiesInMemory) {
  AviCompressOptions o = sample_options();
  // A format is given here to show that its 40 bytes are not written; just its size remains, at
  // offset 32.
  o.format = std::vector<uint8_t>(40, 0xAB);
  o.cb_format = 40;
  const auto b = AviPreset::encode(o);
  ASSERT_EQ(b.size(), 56u + 12u);
  // The pairs at 24 and 28 and at 40 and 44 are the halves of two 64-bit pointers, written as zero
  // so that no address reaches the file. Offset 48 holds the number of parameter bytes, 12 here.
  const std::pair<size_t, uint32_t> fields[] = {
      {0, AviPreset::fourcc("vids")}, {4, AviPreset::fourcc("XVID")}, {8, 30}, {12, 7500}, {16, 123456},
      {20, 0x0C}, {24, 0}, {28, 0}, {32, 40}, {36, 0}, {40, 0}, {44, 0}, {48, 12}, {52, 5}};
  for (const auto& [offset, value] : fields) EXPECT_EQ(at32(b, offset), value) << "offset " << offset;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 56, b.end()), o.parms);
}

TEST(CaptureVfwPreset, RoundTripsThroughTheFile) {
  const fs::path dir = test_paths::scratch_dir("vfw-preset-roundtrip");
  const fs::path file = dir / "avi.cfg";
  // The default options cover the case without parameters, where the file is just the 56-byte
  // record.
  for (const auto& o : {sample_options(), AviCompressOptions{}}) {
    ASSERT_TRUE(AviPreset::save(file, o));
    const auto back = AviPreset::load(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, o);
    // The save goes through this temporary file, which must be gone once it has succeeded.
    EXPECT_FALSE(fs::exists(dir / "avi.cfg.tmp"));
  }
  fs::remove_all(dir);
}

TEST(CaptureVfwPreset, BrokenAndForgedFilesGiveSafeOptions) {
  const auto base = AviPreset::encode(sample_options());
  // Keeps the first 56 bytes of a good record and overwrites the pointers and sizes, so the codec
  // and the interleave value still have to come back intact. `cb_parms` is what the record claims,
  // `parm_bytes_present` what really follows.
  auto forge = [&](uint32_t cb_parms, size_t parm_bytes_present) {
    std::vector<uint8_t> b(base.begin(), base.begin() + 56);
    const uint64_t pointer = 0x00007FF612345678ull;
    std::memcpy(&b[24], &pointer, 8);  // lpFormat
    std::memcpy(&b[40], &pointer, 8);  // lpParms
    // Claims a format of 1,000 bytes that the file does not hold; a reader that believed it would
    // run past the end.
    const uint32_t cb_format = 1000;
    std::memcpy(&b[32], &cb_format, 4);
    std::memcpy(&b[48], &cb_parms, 4);
    for (size_t i = 0; i < parm_bytes_present; ++i) b.push_back(static_cast<uint8_t>(i + 1));
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loads;
    size_t parms;
  };
  // A size past the end drops the parameters whole: 13 claimed with 12 present gives 0, not 12. A
  // smaller claim cuts them: 4 of 12 gives 4. Less than 56 bytes is no preset at all.
  const Case cases[] = {
      {"empty", {}, false, 0},
      {"55 bytes", std::vector<uint8_t>(base.begin(), base.begin() + 55), false, 0},
      {"cbParms past the end", forge(0xFFFFFFFFu, 12), true, 0},
      {"cbParms one past the end", forge(13, 12), true, 0},
      {"cbParms whole", forge(12, 12), true, 12},
      {"more bytes than cbParms", forge(4, 12), true, 4},
      {"no parameters", forge(0, 0), true, 0},
  };
  const fs::path dir = test_paths::scratch_dir("vfw-preset-broken");
  for (const auto& c : cases) {
    const auto decoded = AviPreset::decode(c.bytes.data(), c.bytes.size());
    // Built from iterators, so zero bytes inside the record do not end the text early.
    write_text(dir / "avi.cfg", std::string(c.bytes.begin(), c.bytes.end()));
    const auto loaded = AviPreset::load(dir / "avi.cfg");
    ASSERT_EQ(decoded.has_value(), c.loads) << c.name;
    ASSERT_EQ(loaded.has_value(), c.loads) << c.name;
    // Nothing was loaded, so the checks below would read an empty optional.
    if (!c.loads) continue;
    EXPECT_EQ(*loaded, *decoded) << c.name;
    // The pointer fields mean nothing here: no format ever comes back from a file.
    EXPECT_TRUE(loaded->format.empty()) << c.name;
    EXPECT_EQ(loaded->cb_format, 0u) << c.name;
    EXPECT_EQ(loaded->parms.size(), c.parms) << c.name;
    EXPECT_EQ(loaded->fcc_handler, AviPreset::fourcc("XVID")) << c.name;
    EXPECT_EQ(loaded->interleave_every, 5u) << c.name;
  }
  EXPECT_FALSE(AviPreset::load(dir / "missing.cfg"));
  fs::remove_all(dir);
}

TEST(CaptureVfwPreset, FailingWriteKeepsTheEarlierPreset) {
  const fs::path dir = test_paths::scratch_dir("vfw-preset-failing");
  const fs::path file = dir / "avi.cfg";
  ASSERT_TRUE(AviPreset::save(file, sample_options()));
  const std::string earlier = read_text(file);
  // The temporary cannot be made: a folder holds its name.
  fs::create_directory(dir / "avi.cfg.tmp");
  shell_test::LogCapture logs;
  // The options differ from the saved ones, so an overwritten preset would show in the comparison
  // below.
  EXPECT_FALSE(AviPreset::save(file, AviCompressOptions{}));
  EXPECT_TRUE(logs.sink().contains(spdlog::level::err, "[AVIEncoder] save_options fopen() failed"));
  EXPECT_EQ(read_text(file), earlier);
  // A folder that does not exist fails the same way.
  EXPECT_FALSE(AviPreset::save(dir / "no" / "avi.cfg", AviCompressOptions{}));
  fs::remove_all(dir);
}

TEST(CaptureVfwPreset, LivesInTheProgramsFolderUnlessATestChoosesAnother) {
  EXPECT_EQ(AviPreset::path(), get_app_path().parent_path() / "avi.cfg");
  // The chosen path is given back as it is, without being joined to the program's folder.
  AviPreset::set_path_for_tests("elsewhere.cfg");
  EXPECT_EQ(AviPreset::path(), fs::path("elsewhere.cfg"));
  // An empty path brings the default back. The setting is shared, so leaving it would also mislead
  // later tests.
  AviPreset::set_path_for_tests({});
  EXPECT_EQ(AviPreset::path(), get_app_path().parent_path() / "avi.cfg");
}

}  // namespace
