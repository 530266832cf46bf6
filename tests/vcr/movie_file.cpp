/*
 * These tests pin down how .qmv movie files are parsed, written and edited in place, using files
 * built byte by byte so that the expected result doesn't depend on the writer under test. Byte
 * builders make current and old layouts, the fixture gives each test its own scratch folder and
 * log recorder, and the tests then compare result codes, headers, samples and raw bytes on disk.
 * Failed writes are forced through a write limit shared by the whole process, and the
 * running-movie hook is global too, so a test that sets either must put it back. The last two
 * tests work on headers in memory and touch no file.
 */
#include "core/vcr/movie_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/atomic_file.h"
#include "tests/support/test_paths.h"
#include "tests/vcr/vcr_test_util.h"

using vcr_test::read_bytes;
using vcr_test::write_bytes;

namespace {

// Stores the value in the machine's own byte order and checks no bounds: at + 4 must not pass the
// end of the buffer.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A version 3 file: a header of the given length_samples and `present` samples 0, 1, 2...
std::vector<uint8_t> v3_file(uint32_t length_samples, size_t present, size_t extra_bytes = 0) {
  auto h = movie_default_header();
  h.magic = movie_magic;
  h.version = 3;
  h.length_samples = length_samples;
  // The vector starts zeroed, and extra_bytes adds a tail that may be less than a whole sample:
  // v3_file(5, 1, 2) gives 1024 + 4 + 2 = 1030 bytes.
  std::vector<uint8_t> b(movie_header_size + present * 4 + extra_bytes);
  std::memcpy(b.data(), &h, sizeof(h));
  // Each sample holds its own index, so a reader that skips or shifts samples is noticed.
  for (size_t i = 0; i < present; ++i) put32(b, movie_header_size + i * 4, uint32_t(i));
  return b;
}

// A version 1 or 2 file of 1024 bytes whose data from 0x0EA+offset holds `names` plugin names, 64
// bytes apart, and the old author and description.
std::vector<uint8_t> old_file(uint32_t version, size_t offset, int names, uint32_t length_samples = 0) {
  // The zero fill also ends every string copied in below, since the copies bring no terminator of
  // their own.
  std::vector<uint8_t> b(movie_header_size + length_samples * 4);
  put32(b, 0, movie_magic);
  put32(b, 4, version);
  put32(b, 0x18, length_samples);
  std::memcpy(b.data() + 0x44, "old author", 10);
  std::memcpy(b.data() + 0x74, "old description", 15);
  for (uint32_t i = 0; i < length_samples; ++i) put32(b, movie_header_size + i * 4, i);
  // The first characters differ in kind (capital, small letter, digit), so finding all four needs
  // a search that accepts each of them.
  const char* text[4] = {"Video Plugin", "audio plugin", "1nput plugin", "RSP plugin"};
  for (int k = 0; k < names; ++k) {
    // Only the last `names` of the four fields are present in an old file that has fewer.
    const char* t = text[4 - names + k];
    std::memcpy(b.data() + 0xEA + offset + 64 * k, t, std::strlen(t));
  }
  return b;
}

// GoogleTest builds a new fixture for each test, so the log lists start empty. The cleanup takes
// an error code so that a folder that can't be removed doesn't throw out of TearDown.
class MovieFileTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = test_paths::scratch_dir("movie_file");
  vcr_test::LogRecorder logs;
  std::filesystem::path file(const char* name) { return dir / name; }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The table pairs each file with its result code, the sample count left after clamping and whether
// a warning is logged. A length beyond the data is no error: the 1030-byte file claims 5 samples,
// but (1030 - 1024) / 4 leaves 1 whole sample, so it reads as 1 with a warning.
TEST_F(MovieFileTest, ReaderRefusesBadFilesAndClampsLength) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    CoreResult result;
    uint32_t length_samples;  // after reading, for res_ok
    bool warns;
  };
  auto bad_magic = v3_file(0, 0);
  bad_magic[3] = 0x1B;
  auto v0 = v3_file(0, 0);
  put32(v0, 4, 0);
  auto v4 = v3_file(0, 0);
  put32(v4, 4, 4);
  auto v3_short = v3_file(0, 0);
  // One byte less than the header, with magic and version still intact, so the size is what gets
  // it refused.
  v3_short.resize(1023);
  Case cases[] = {
      {"511 bytes", std::vector<uint8_t>(511, 0), CoreResult::vcr_invalid_format, 0, false},
      {"bad magic", bad_magic, CoreResult::vcr_invalid_format, 0, false},
      {"version 0", v0, CoreResult::vcr_invalid_version, 0, false},
      {"version 4", v4, CoreResult::vcr_invalid_version, 0, false},
      {"v3 under 1024 bytes", v3_short, CoreResult::vcr_invalid_format, 0, false},
      {"v3 exact", v3_file(3, 3), CoreResult::res_ok, 3, false},
      {"v3 header only, length 10", v3_file(10, 0), CoreResult::res_ok, 0, true},
      {"v3 1030 bytes", v3_file(5, 1, 2), CoreResult::res_ok, 1, true},
      {"v1 length past the end", old_file(1, 0, 4, 2), CoreResult::res_ok, 2, false},
  };
  // The last case: a version 1 file that claims 9 samples but holds 2.
  put32(cases[8].bytes, 0x18, 9);
  // Index 8 is the place of the v1 entry in the table, so a case inserted before it would send
  // both patches to the wrong entry.
  cases[8].warns = true;

  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The recorder lives for the whole test, so without this a warning from one case would be
    // counted in the next.
    logs.warn.clear();
    auto p = file("case.qmv");
    write_bytes(p, c.bytes);
    CoreVCRMovieHeader h;
    // The filler shows whether the parser really wrote the header: a field it left alone would
    // read as 0xAB bytes and fail the checks below.
    std::memset(&h, 0xAB, sizeof(h));
    EXPECT_EQ(vcr_parse_header(p, &h), c.result);
    // This has to stop the test on a mismatch, because logs.warn[0] is read next.
    ASSERT_EQ(logs.warn.size(), c.warns ? 1u : 0u);
    if (c.warns) {
      EXPECT_NE(logs.warn[0].find("Clamping length_samples"), std::string::npos) << logs.warn[0];
    }
    if (c.result == CoreResult::res_ok) {
      EXPECT_EQ(h.length_samples, c.length_samples);
      // Starts with 7 entries, a count none of the good files has, so the reader must replace the
      // contents and not append to them.
      std::vector<CoreButtons> samples(7);
      EXPECT_EQ(vcr_read_inputs(p, samples), CoreResult::res_ok);
      ASSERT_EQ(samples.size(), c.length_samples);
      for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].value, i);
    } else {
      // After a failed parse the caller receives the starting header.
      EXPECT_STREQ(h.rom_name, "(no ROM)");
      EXPECT_EQ(h.rom_country, 0xFFFF);
      EXPECT_EQ(h.extended_version, 4);
    }
  }
}

// A file that fails before its contents are parsed leaves the caller's header alone, unlike a file
// with bad contents, which yields the starting header. Both kinds of failure must stay distinct.
TEST_F(MovieFileTest, PathIsCheckedBeforeTheFileIsOpened) {
  // A perfectly good movie under an upper-case extension is refused, and the out header untouched.
  auto upper = file("good.QMV");
  write_bytes(upper, v3_file(0, 0));
  CoreVCRMovieHeader h;
  std::memset(&h, 0x5A, sizeof(h));
  CoreVCRMovieHeader before = h;
  EXPECT_EQ(vcr_parse_header(upper, &h), CoreResult::vcr_invalid_format);
  EXPECT_EQ(std::memcmp(&h, &before, sizeof(h)), 0);

  EXPECT_EQ(vcr_parse_header(file("missing.qmv"), &h), CoreResult::vcr_bad_file);
  // An empty file counts as unreadable (vcr_bad_file), whereas 511 zero bytes count as a bad
  // format.
  write_bytes(file("empty.qmv"), {});
  EXPECT_EQ(vcr_parse_header(file("empty.qmv"), &h), CoreResult::vcr_bad_file);
  std::filesystem::create_directory(file("folder.qmv"));
  EXPECT_EQ(vcr_parse_header(file("folder.qmv"), &h), CoreResult::vcr_bad_file);
  // h is not refilled between the calls, so this one comparison covers the missing file, the empty
  // file and the folder together.
  EXPECT_EQ(std::memcmp(&h, &before, sizeof(h)), 0);

  std::vector<CoreButtons> samples;
  // Reading samples applies the same extension rule: the contents are a valid version 3 movie.
  EXPECT_EQ(vcr_read_inputs(upper, samples), CoreResult::vcr_invalid_format);
}

// In old files the plugin names have no fixed position, so the parser must find them at varying
// offsets. When fewer than four are present they are matched from the end: with two names these
// are input and RSP, and video and audio become "(unknown)".
TEST_F(MovieFileTest, OldVersionsFindTheirPluginNames) {
  struct Case {
    uint32_t version;
    size_t offset;
    int names;
    const char* video;
    const char* audio;
    const char* input;
    const char* rsp;
  };
  const Case cases[] = {
      {1, 3, 4, "Video Plugin", "audio plugin", "1nput plugin", "RSP plugin"},
      {2, 0, 4, "Video Plugin", "audio plugin", "1nput plugin", "RSP plugin"},
      // The RSP name starts at 0x221, past the first 512 bytes of the file.
      {2, 119, 4, "Video Plugin", "audio plugin", "1nput plugin", "RSP plugin"},
      {1, 10, 3, "(unknown)", "audio plugin", "1nput plugin", "RSP plugin"},
      {2, 5, 2, "(unknown)", "(unknown)", "1nput plugin", "RSP plugin"},
      {1, 40, 1, "(unknown)", "(unknown)", "(unknown)", "RSP plugin"},
      {1, 0, 0, "(unknown)", "(unknown)", "(unknown)", "(unknown)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "v" << c.version << " offset " << c.offset << " names " << c.names);
    auto p = file("old.qmv");
    write_bytes(p, old_file(c.version, c.offset, c.names));
    CoreVCRMovieHeader h;
    ASSERT_EQ(vcr_parse_header(p, &h), CoreResult::res_ok);
    EXPECT_STREQ(h.video_plugin_name, c.video);
    EXPECT_STREQ(h.audio_plugin_name, c.audio);
    EXPECT_STREQ(h.input_plugin_name, c.input);
    EXPECT_STREQ(h.rsp_plugin_name, c.rsp);
    // The old layout has the author at 0x44 and the description at 0x74, so this shows they were
    // moved into the current fields, while the version stays that of the file.
    EXPECT_STREQ(h.author, "old author");
    EXPECT_STREQ(h.description, "old description");
    EXPECT_EQ(h.version, c.version);
  }
}

// Every field distinct and non-zero, the RSP name longer than 30 characters.
CoreVCRMovieHeader full_header() {
  CoreVCRMovieHeader h;
  auto* b = reinterpret_cast<uint8_t*>(&h);
  // Must come before the assignments below, which overwrite parts of it. Neighbouring bytes differ
  // by 7, so a shifted field shows up, and the bytes cleared by the plain format start non-zero:
  // byte 0x16 is 22 * 7 + 1 = 155.
  for (size_t i = 0; i < sizeof(h); ++i) b[i] = uint8_t(i * 7 + 1);
  h.magic = movie_magic;
  h.version = 3;
  h.length_samples = 3;
  // Clears the pattern first, so that the bytes after the name's terminator are zero.
  std::memset(h.rsp_plugin_name, 0, sizeof(h.rsp_plugin_name));
  std::strcpy(h.rsp_plugin_name, "An RSP plugin with a name of more than thirty characters");
  std::memset(h.author, 'a', sizeof(h.author));  // fills the field: no terminator
  return h;
}

// Four samples are passed but the header says 3, and the header decides: the file is 1024 + 3 * 4
// = 1036 bytes and the fourth sample is left out. The reset sample and one with its top bit set
// must come back unchanged like the others.
TEST_F(MovieFileTest, WriterRoundTripsEveryField) {
  auto h = full_header();
  std::vector<CoreButtons> samples = {{0x11223344}, {movie_reset_sample}, {0x80FF0001}, {0xDEAD}};
  auto p = file("rt.qmv");
  ASSERT_TRUE(write_movie_impl(h, samples, p, true));
  auto bytes = read_bytes(p);
  ASSERT_EQ(bytes.size(), movie_header_size + 3 * 4u);
  EXPECT_EQ(std::memcmp(bytes.data(), &h, sizeof(h)), 0);

  CoreVCRMovieHeader back;
  ASSERT_EQ(vcr_parse_header(p, &back), CoreResult::res_ok);
  EXPECT_EQ(std::memcmp(&back, &h, sizeof(h)), 0);
  // The author fills its field without a terminator, so it is compared by length; a C string
  // comparison would run on into the next field.
  EXPECT_EQ(std::string(back.author, sizeof(back.author)), std::string(222, 'a'));
  std::vector<CoreButtons> in;
  ASSERT_EQ(vcr_read_inputs(p, in), CoreResult::res_ok);
  ASSERT_EQ(in.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(in[i].value, samples[i].value);
}

TEST_F(MovieFileTest, WriterWithoutExtendedFormatZeroesOnlyTheCopy) {
  auto h = full_header();
  // The count needs more than 32 bits, so losing its upper part would be seen when it is read back
  // below.
  movie_set_rerecords(h, 0x123456789ull);
  auto kept = h;
  std::vector<CoreButtons> samples(5, CoreButtons{7});
  h.length_samples = 5;
  // The length is changed after the copy was taken, so both headers need it or the comparison
  // below would fail for the wrong reason.
  kept.length_samples = 5;
  auto p = file("plain.qmv");
  ASSERT_TRUE(write_movie_impl(h, samples, p, false));
  // The writer must clear the extended bytes in its own copy: the caller's header goes on being
  // used and still needs its full rerecord count.
  EXPECT_EQ(std::memcmp(&h, &kept, sizeof(h)), 0);
  EXPECT_EQ(movie_rerecords(h), 0x123456789ull);

  auto bytes = read_bytes(p);
  ASSERT_EQ(bytes.size(), 1024u + 4 * 5);
  const auto* orig = reinterpret_cast<const uint8_t*>(&kept);
  for (size_t i = 0; i < 1024; ++i) {
    // The plain format zeroes 2 + 32 = 34 bytes, at 0x16 to 0x17 and 0x24 to 0x43. The other 990
    // must equal the header passed in.
    bool ext = i == 0x16 || i == 0x17 || (i >= 0x24 && i < 0x44);
    EXPECT_EQ(bytes[i], ext ? 0 : orig[i]) << "byte " << i;
  }
}

// The header asks for 3 samples and 2 are given. The refusal comes before any file appears under
// the target name, and it is logged once.
TEST_F(MovieFileTest, WriterRefusesFewerSamplesThanTheHeaderSays) {
  auto h = full_header();
  auto p = file("short.qmv");
  EXPECT_FALSE(write_movie_impl(h, std::vector<CoreButtons>(2), p, true));
  EXPECT_FALSE(std::filesystem::exists(p));
  EXPECT_EQ(logs.error.size(), 1u);
}

TEST_F(MovieFileTest, FailedWriteKeepsThePreviousMovie) {
  auto p = file("keep.qmv");
  auto h = full_header();
  std::vector<CoreButtons> samples(3, CoreButtons{1});
  ASSERT_TRUE(write_movie_impl(h, samples, p, true));
  auto before = read_bytes(p);

  h.length_samples = 1000;
  samples.assign(1000, CoreButtons{2});
  // The new movie needs 1024 + 4000 = 5024 bytes, so a limit of 2000 makes the write fail after
  // the header would already have fitted.
  platform::atomic_file_testing::set_write_limit(2000);
  bool ok = write_movie_impl(h, samples, p, true);
  // Lifted before any check, since the limit is global and this fixture's TearDown does not reset
  // it.
  platform::atomic_file_testing::set_write_limit(SIZE_MAX);
  EXPECT_FALSE(ok);
  EXPECT_EQ(read_bytes(p), before);
  // One entry means only keep.qmv is there, with no temporary file left beside it.
  EXPECT_EQ(vcr_test::folder_entries(dir).size(), 1u);
  ASSERT_EQ(logs.error.size(), 1u);
  EXPECT_NE(logs.error[0].find("write_movie_impl failed"), std::string::npos);
}

TEST_F(MovieFileTest, AuthorRewriteLimits) {
  auto p = file("auth.qmv");
  write_bytes(p, v3_file(2, 2));
  auto before = read_bytes(p);

  // One character over each limit: 222 for the author and 256 for the description. Neither
  // refusal, nor the call with nothing to change, may alter the file.
  EXPECT_EQ(vcr_replace_author_info(p, std::string(223, 'x'), std::nullopt), CoreResult::vcr_invalid_format);
  EXPECT_EQ(vcr_replace_author_info(p, std::nullopt, std::string(257, 'x')), CoreResult::vcr_invalid_format);
  EXPECT_EQ(vcr_replace_author_info(p, std::nullopt, std::nullopt), CoreResult::res_ok);
  EXPECT_EQ(read_bytes(p), before);

  // 222 bytes are stored whole with no terminator; nothing but the author changes.
  std::string author(222, 'q');
  author[0] = 'Q';
  ASSERT_EQ(vcr_replace_author_info(p, author, std::nullopt), CoreResult::res_ok);
  CoreVCRMovieHeader h;
  ASSERT_EQ(vcr_parse_header(p, &h), CoreResult::res_ok);
  EXPECT_EQ(std::string(h.author, 222), author);
  auto after = read_bytes(p);
  ASSERT_EQ(after.size(), before.size());
  // The author field runs from 0x222 up to 0x300, which is 222 bytes; everything outside it must
  // be as before.
  for (size_t i = 0; i < after.size(); ++i)
    if (i < 0x222 || i >= 0x300) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }

  // The same author again writes nothing: a write would fail here and give vcr_bad_file.
  platform::atomic_file_testing::set_write_limit(0);
  EXPECT_EQ(vcr_replace_author_info(p, author, std::nullopt), CoreResult::res_ok);
  // The new description makes a real write necessary, which the zero limit turns into
  // vcr_bad_file, proving that the limit was in force for the call above.
  EXPECT_EQ(vcr_replace_author_info(p, author, "new"), CoreResult::vcr_bad_file);
  platform::atomic_file_testing::set_write_limit(SIZE_MAX);
  EXPECT_EQ(read_bytes(p), after);
  EXPECT_FALSE(logs.info.empty());

  // A new description only: the author bytes are written back unchanged.
  ASSERT_EQ(vcr_replace_author_info(p, std::nullopt, "a description"), CoreResult::res_ok);
  ASSERT_EQ(vcr_parse_header(p, &h), CoreResult::res_ok);
  EXPECT_EQ(std::string(h.author, 222), author);
  EXPECT_STREQ(h.description, "a description");

  EXPECT_EQ(vcr_replace_author_info(file("none.qmv"), "x", std::nullopt), CoreResult::vcr_bad_file);
  write_bytes(file("bad.qmv"), std::vector<uint8_t>(600, 1));
  EXPECT_EQ(vcr_replace_author_info(file("bad.qmv"), "x", std::nullopt), CoreResult::vcr_invalid_format);
}

// Old versions keep these texts elsewhere, so the edit is refused and the file stays byte for byte
// the same.
TEST_F(MovieFileTest, AuthorRewriteLeavesOldVersionsAlone) {
  auto p = file("v1.qmv");
  write_bytes(p, old_file(1, 3, 4));
  auto before = read_bytes(p);
  EXPECT_EQ(vcr_replace_author_info(p, "someone", std::nullopt), CoreResult::vcr_invalid_version);
  EXPECT_EQ(read_bytes(p), before);
}

TEST_F(MovieFileTest, AuthorRewriteOfTheRunningMovieGoesToTheEngine) {
  auto running = file("running.qmv");
  write_bytes(running, v3_file(1, 1));
  auto before = read_bytes(running);
  auto engine_header = movie_default_header();
  int calls = 0;
  // The hook is asked first. A returned result is final and the file is not touched, while nullopt
  // means the movie is not the running one and the rewrite goes to disk.
  vcr_set_running_movie_author_hook([&](const std::filesystem::path& p, const std::optional<std::string>& a,
                                        const std::optional<std::string>& d) -> std::optional<CoreResult> {
    ++calls;
    if (!movie_same_file(p, running)) return std::nullopt;
    movie_apply_author_info(engine_header, a, d);
    return CoreResult::res_ok;
  });
  // The same file through another spelling of its path.
  auto other_spelling = dir / "." / "running.qmv";
  EXPECT_EQ(vcr_replace_author_info(other_spelling, "engine author", std::nullopt), CoreResult::res_ok);
  EXPECT_STREQ(engine_header.author, "engine author");
  EXPECT_EQ(read_bytes(running), before);

  // Another movie is rewritten on disk.
  auto idle = file("idle.qmv");
  write_bytes(idle, v3_file(0, 0));
  EXPECT_EQ(vcr_replace_author_info(idle, "disk author", std::nullopt), CoreResult::res_ok);
  CoreVCRMovieHeader h;
  ASSERT_EQ(vcr_parse_header(idle, &h), CoreResult::res_ok);
  EXPECT_STREQ(h.author, "disk author");
  // One call for each rewrite: the hook is also asked about the idle movie and declines it.
  EXPECT_EQ(calls, 2);
  // The lambda refers to locals of this test, so it must not stay installed once they are gone.
  vcr_set_running_movie_author_hook(nullptr);
}

// The return value says whether anything changed, and nullopt leaves that text as it is.
TEST(MovieHeader, ApplyAuthorInfoComparesUpToTheTerminator) {
  auto h = movie_default_header();
  std::strcpy(h.author, "me");
  std::strcpy(h.description, "desc");
  h.author[5] = 'z';  // a stray byte after the terminator does not count
  EXPECT_FALSE(movie_apply_author_info(h, std::string("me"), std::string("desc")));
  EXPECT_TRUE(movie_apply_author_info(h, std::nullopt, std::string("other")));
  EXPECT_STREQ(h.author, "me");
  // The author was not passed, yet its stray byte is gone: when a change is applied, the author
  // field is also stored again with zeros after its text.
  EXPECT_EQ(h.author[5], 0);
  EXPECT_STREQ(h.description, "other");
}

TEST(MovieHeader, FillFromTheRunningEmulator) {
  CoreROMHeader rom{};
  std::memcpy(rom.name, "SUPER GAME 64", 13);
  rom.crc1 = 0xCAFEBABE;
  rom.country_code = 0x0045;
  CoreControllerInfo controllers[4] = {
      {1, 0, pak_memory}, {0, 0, pak_rumble}, {1, 0, pak_none}, {0, 0, pak_raw}};
  auto h = movie_default_header();
  // Filled to the end so that the check below proves the rest of the field is zeroed: 13
  // characters of name and 19 zero bytes make 32.
  std::memset(h.rom_name, 'x', sizeof(h.rom_name));
  std::strcpy(h.video_plugin_name, "stale");
  h.uid = 77;
  MovieHostInfo host{&rom, 50, controllers, [](char* v, char* a, char* i, char* r) {
                       std::strcpy(v, "V");
                       std::strcpy(a, "A");
                       std::strcpy(i, "I");
                       std::strcpy(r, "R");
                     }};
  vcr_fill_header_info(h, host);
  EXPECT_EQ(h.vis_per_second, 50);
  EXPECT_EQ(h.num_controllers, 2);
  // Entries 0 and 2 start with 1 and give bits 0 and 2. The memory pak of entry 0 gives bit 4, and
  // the rumble pak of entry 1 gives bit 8 + 1 = 9 although that entry starts with 0. pak_raw sets
  // no bit.
  EXPECT_EQ(h.controller_flags, 0b0010'0001'0101u);
  EXPECT_EQ(std::string(h.rom_name, 32), std::string("SUPER GAME 64") + std::string(19, '\0'));
  EXPECT_EQ(h.rom_crc1, 0xCAFEBABE);
  EXPECT_EQ(h.rom_country, 0x45);
  EXPECT_STREQ(h.video_plugin_name, "V");
  EXPECT_STREQ(h.rsp_plugin_name, "R");
  EXPECT_EQ(h.uid, 77u);

  // Without a plugin-name source the names come back empty rather than stale.
  host.get_plugin_names = nullptr;
  vcr_fill_header_info(h, host);
  EXPECT_STREQ(h.video_plugin_name, "");
}

}  // namespace
