// The movie dialog's table of properties and statistics, its forced extension, its default path and
// the path step's reading of a movie written by the core's own writer.
#include <gtest/gtest.h>

#include <cstring>

#include "core/core_api.h"
#include "core/vcr/movie_file.h"
#include "frontend/views/movie_dialog.h"
#include "tests/support/test_paths.h"

namespace {

using MovieDialog::Row;

CoreVCRMovieHeader header() {
  CoreVCRMovieHeader h = movie_default_header();
  return h;
}

// Wraps raw controller words in the order given, so a test can write a movie as a short list of
// bit masks.
std::vector<CoreButtons> samples(std::initializer_list<uint32_t> values) {
  std::vector<CoreButtons> out;
  for (uint32_t v : values) out.push_back(CoreButtons{v});
  return out;
}

// Finds a row by its name, so a test does not depend on where the row stands in the table. A name
// that is not there returns a text naming it, which differs from the expected value and so shows
// up in the failure message.
std::string value(const std::vector<Row>& rows, const std::string& name) {
  for (const Row& r : rows) {
    if (r.first == name) return r.second;
  }
  return "(no row " + name + ")";
}

// These masks lie in the low half of a sample word. The stick takes the upper 16 bits, so A |
// 0x00050000 is A held with the stick moved.
constexpr uint32_t A = 1u << 7, B = 1u << 6, Z = 1u << 5, S = 1u << 4, R = 1u << 12;

// Compares the complete vector, so the order, number and spelling of the rows count as much as
// their values. Adding or moving a row in build_rows means changing the list here too.
TEST(MovieDialogRows, WholeTable) {
  CoreVCRMovieHeader h = header();
  std::strcpy(h.rom_name, "QUILLON DEMO");
  h.rom_crc1 = 0x12;
  h.length_vis = 216000;
  h.vis_per_second = 60;
  h.length_samples = 6;
  // The count is split over two 32-bit fields: 1 * 4294967296 + 5 gives the 4294967301 expected
  // below.
  h.rerecord_count = 5;
  h.rerecord_count_high = 1;
  std::strcpy(h.video_plugin_name, "Orvo Video");
  std::strcpy(h.input_plugin_name, "Orvo Input");
  std::strcpy(h.audio_plugin_name, "Orvo Audio");
  std::strcpy(h.rsp_plugin_name, "Orvo RSP");
  // Controllers 2 and 4 get a pak without the present bit, to show that the pak is still named
  // after "Disconnected".
  h.controller_flags = movie_controller_present(0) | movie_controller_mempak(0) |
                       movie_controller_rumblepak(1) | movie_controller_present(2) |
                       movie_controller_rumblepak(2) | movie_controller_mempak(3);
  // The accurate RDP bit stays clear, so its row must read "Disabled", which is not the same as
  // the "Unknown" of a header too old to hold the flag.
  h.extended_flags = movie_ext_wii_vc;
  h.cpu_counter_factor = 2;
  h.rcp_lag_factor = 0.1;
  // A, A+B, 0, A with the stick, Start+Z+R, Start+Z+R.
  const auto s = samples({A, A | B, 0, A | 0x00050000u, S | Z | R, S | Z | R});
  // A goes down at the first and fourth samples, which makes 2 presses; Start, Z and R are held
  // over the last two samples and count once. The first sample is compared with 0 and the last
  // repeats its neighbour, so 6 samples give 5 changes. The lag estimate takes two VIs for a
  // sample: 216000 - 2 * 6 = 215988.
  const std::vector<Row> expected = {
      {"ROM", "QUILLON DEMO (USA, 0x000012)"},
      {"Length", "216000 (6 input)"},
      {"Duration", "01:00:00"},
      {"Rerecords", "4294967301"},
      {"Video Plugin", "Orvo Video"},
      {"Input Plugin", "Orvo Input"},
      {"Sound Plugin", "Orvo Audio"},
      {"RSP Plugin", "Orvo RSP"},
      {"Controller 1", "Present with mempak"},
      {"Controller 2", "Disconnected with rumble"},
      {"Controller 3", "Present with rumble"},
      {"Controller 4", "Disconnected with mempak"},
      {"WiiVC", "Enabled"},
      {"Accurate RDP completion", "Disabled"},
      {"CPU counter factor", "2"},
      {"RCP lag factor", "0.1"},
      {"Authorship", "QUIL"},
      {"A Presses", "2"},
      {"B Presses", "1"},
      {"Z Presses", "1"},
      {"S Presses", "1"},
      {"R Presses", "1"},
      {"C^ Presses", "0"},
      {"Cv Presses", "0"},
      {"C< Presses", "0"},
      {"C> Presses", "0"},
      {"Lag Frames (approximation)", "215988"},
      {"Unused Inputs", "1"},
      {"Joystick Frames", "1"},
      {"Input Changes", "5"},
  };
  EXPECT_EQ(MovieDialog::build_rows(h, s, "USA"), expected);
}

// The duration is the VIs divided by the rate with the fraction dropped: 130 / 60 gives 2 seconds.
// Lag is the VIs less twice the samples and stops at 0: 130 - 120 gives 10, while 100 - 120 gives
// 0. The 4000000000 case also needs unsigned arithmetic: it is 1111111 hours with 400 seconds
// left, hence 06:40.
TEST(MovieDialogRows, DurationAndLag) {
  const struct {
    uint32_t vis;
    uint8_t rate;
    uint32_t samples;
    const char* duration;
    const char* lag;
  } cases[] = {
      {216000, 60, 0, "01:00:00", "216000"},
      {216000, 30, 0, "02:00:00", "216000"},
      {216000, 0, 0, "Unknown", "216000"},  // a movie made elsewhere without a rate
      {100, 60, 60, "00:00:01", "0"},
      {130, 60, 60, "00:00:02", "10"},
      {0, 60, 5, "00:00:00", "0"},
      {4000000000u, 1, 0, "1111111:06:40", "4000000000"},  // hours are not wrapped
      {3599, 1, 0, "00:59:59", "3599"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.vis) + " at " + std::to_string(c.rate));
    CoreVCRMovieHeader h = header();
    h.length_vis = c.vis;
    h.vis_per_second = c.rate;
    h.length_samples = c.samples;
    // The sample list is empty while the header claims a length, so the lag row has to come from
    // the header's count and not from the samples handed in.
    const auto rows = MovieDialog::build_rows(h, {}, "USA");
    EXPECT_EQ(value(rows, "Duration"), c.duration);
    EXPECT_EQ(value(rows, "Lag Frames (approximation)"), c.lag);
  }
}

// Each field becomes known from the extended version that introduced it: the WiiVC flag and the
// authorship tag at 1, the RDP flag by 3, the two factors by 4. Below that the row reads
// "Unknown", whatever the bytes hold.
TEST(MovieDialogRows, ExtendedVersions) {
  const struct {
    uint8_t version;
    const char *wii, *rdp, *cpu, *rcp, *tag;
  } cases[] = {
      {0, "Unknown", "Unknown", "Unknown", "Unknown", "Unknown"},
      {1, "Enabled", "Unknown", "Unknown", "Unknown", "QUIL"},
      {3, "Enabled", "Enabled", "Unknown", "Unknown", "QUIL"},
      {4, "Enabled", "Enabled", "1.5", "0", "QUIL"},
  };
  for (const auto& c : cases) {
    // Without the cast the uint8_t would be printed as a character.
    SCOPED_TRACE(int(c.version));
    CoreVCRMovieHeader h = header();
    h.extended_version = c.version;
    // Both flags are set for every version, so an "Unknown" can only come from the version check.
    h.extended_flags = movie_ext_wii_vc | movie_ext_accurate_rdp;
    h.cpu_counter_factor = 1.5;
    h.rcp_lag_factor = 0;
    const auto rows = MovieDialog::build_rows(h, {}, "USA");
    EXPECT_EQ(value(rows, "WiiVC"), c.wii);
    EXPECT_EQ(value(rows, "Accurate RDP completion"), c.rdp);
    EXPECT_EQ(value(rows, "CPU counter factor"), c.cpu);
    EXPECT_EQ(value(rows, "RCP lag factor"), c.rcp);
    EXPECT_EQ(value(rows, "Authorship"), c.tag);
  }
}

// A press is a button going from up to down, a change is a word unlike the one before it (0 before
// the first), and an unused input is a word of 0. For A, A, 0, A that gives 2 presses, 3 changes
// and 1 unused input. Either stick byte being nonzero makes a joystick frame.
TEST(MovieDialogRows, SampleStatistics) {
  const struct {
    const char* what;
    std::vector<CoreButtons> s;
    const char *a_presses, *changes, *unused, *joystick;
  } cases[] = {
      {"A, A, 0, A", samples({A, A, 0, A}), "2", "3", "1", "0"},
      {"no samples", {}, "0", "0", "0", "0"},
      {"first sample 0 is no change", samples({0, 0, A}), "1", "1", "2", "0"},
      {"stick only", samples({0x00010000u, 0x01000000u, 0x00FF0000u | A}), "1", "3", "0", "3"},
      {"stick at 0xFFFF is no stick", samples({0xFFFFu}), "1", "1", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rows = MovieDialog::build_rows(header(), c.s, "USA");
    EXPECT_EQ(value(rows, "A Presses"), c.a_presses);
    EXPECT_EQ(value(rows, "Input Changes"), c.changes);
    EXPECT_EQ(value(rows, "Unused Inputs"), c.unused);
    EXPECT_EQ(value(rows, "Joystick Frames"), c.joystick);
  }
}

TEST(MovieDialogRows, TextFieldsStopAtTheirSize) {
  CoreVCRMovieHeader h = header();
  // Every field full to the brim with no NUL: the text is the field, never what follows it.
  std::memset(h.rom_name, 'N', sizeof(h.rom_name));
  // Fields of other sizes get the same treatment: 64 bytes for a plugin name and 4 for the tag. A
  // reader looking for a terminator would run on into the next field.
  std::memset(h.video_plugin_name, 'V', sizeof(h.video_plugin_name));
  std::memset(h.rsp_plugin_name, 'P', sizeof(h.rsp_plugin_name));
  std::memset(h.authorship_tag, 'T', sizeof(h.authorship_tag));
  const auto rows = MovieDialog::build_rows(h, {}, "Demo");
  EXPECT_EQ(value(rows, "ROM"), std::string(32, 'N') + " (Demo, 0x000000)");
  EXPECT_EQ(value(rows, "Video Plugin"), std::string(64, 'V'));
  EXPECT_EQ(value(rows, "RSP Plugin"), std::string(64, 'P'));
  EXPECT_EQ(value(rows, "Authorship"), "TTTT");
}

// Only the last extension of the file name is replaced. The dot in "dir.v2" belongs to the
// directory and stays, "a.b.rec" keeps its "a.b", and an empty path still gets the extension.
TEST(MovieDialogPath, ExtensionIsForced) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"movie.rec", "movie.qmv"},           {"movie", "movie.qmv"}, {"movie.qmv", "movie.qmv"},
      {"dir.v2/movie", "dir.v2/movie.qmv"}, {"a.b.rec", "a.b.qmv"}, {"", ".qmv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MovieDialog::with_movie_extension(c.in), std::filesystem::path(c.out)) << c.in;
  }
}

TEST(MovieDialogPath, DefaultPath) {
  CoreROMHeader rom{};
  // Copies 12 characters and two blanks without a NUL; the zeroed struct supplies the end. The
  // expected names therefore hold three blanks, two from the ROM and one before the bracket.
  std::memcpy(rom.name, "QUILLON DEMO  ", 14);
  const std::vector<std::string> recent = {"C:/m/first.qmv", "C:/m/second.qmv"};
  EXPECT_EQ(MovieDialog::default_path(true, recent, &rom, "USA"), std::filesystem::path("C:/m/first.qmv"));
  // Recording never takes a recent movie; the ROM's name keeps its trailing blanks.
  EXPECT_EQ(MovieDialog::default_path(false, recent, &rom, "USA"),
            std::filesystem::path("QUILLON DEMO   (USA).qmv"));
  // With no recent movie, playing falls back to the same ROM-based name as recording.
  EXPECT_EQ(MovieDialog::default_path(true, {}, &rom, "Demo"),
            std::filesystem::path("QUILLON DEMO   (Demo).qmv"));
  std::memset(rom.name, 'X', sizeof(rom.name));  // no NUL within the field
  EXPECT_EQ(MovieDialog::default_path(false, {}, &rom, "USA"),
            std::filesystem::path(std::string(20, 'X') + " (USA).qmv"));
}

// The path step over files of the core's own writer and reader.
TEST(MovieDialogPath, ReadMovieThroughTheCore) {
  // Only these three functions are connected, so read_movie has to manage with the header parser,
  // the input reader and the country lookup.
  CoreCtx core;
  core.vcr_parse_header = [](std::filesystem::path p, CoreVCRMovieHeader* h) {
    return vcr_parse_header(p, h);
  };
  core.vcr_read_inputs = [](std::filesystem::path p, std::vector<CoreButtons>& s) {
    return vcr_read_inputs(p, s);
  };
  core.vr_country_code_to_country_name = [](uint16_t c) { return c == 'E' ? std::string("USA") : "?"; };

  const auto dir = test_paths::scratch_dir("movie-dialog-rows");
  CoreVCRMovieHeader h = movie_default_header();
  h.magic = movie_magic;
  h.version = movie_version;
  h.length_vis = 130;
  h.vis_per_second = 60;
  h.num_controllers = 1;
  h.length_samples = 4;
  h.start_flags = movie_start_from_eeprom;
  h.controller_flags = movie_controller_present(0);
  h.rom_country = 'E';
  h.rom_crc1 = 0x12;
  std::strcpy(h.rom_name, "QUILLON DEMO");
  // The last two bytes are one UTF-8 character, which must come back unchanged from the file.
  std::strcpy(h.author, "someone \xC3\xA9");
  std::strcpy(h.description, "a test");
  const auto s = samples({A, A, 0, A});
  // The rest of the test reads this file, so a failed write ends the test here.
  ASSERT_TRUE(write_movie_impl(h, s, dir / "m.qmv", true));

  // read_movie takes the path as given. Forcing the extension is a separate step, so "m.rec" below
  // gives nothing even with m.qmv beside it.
  const auto info = MovieDialog::read_movie(core, dir / "m.qmv");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->author, "someone \xC3\xA9");
  EXPECT_EQ(info->description, "a test");
  EXPECT_EQ(info->start_type, 4);
  EXPECT_EQ(value(info->rows, "ROM"), "QUILLON DEMO (USA, 0x000012)");
  EXPECT_EQ(value(info->rows, "A Presses"), "2");
  EXPECT_EQ(value(info->rows, "Input Changes"), "3");

  // What does not read gives nothing: another extension, a missing file, a file cut short.
  EXPECT_FALSE(MovieDialog::read_movie(core, dir / "m.rec").has_value());
  EXPECT_FALSE(MovieDialog::read_movie(core, dir / "none.qmv").has_value());
  std::filesystem::copy_file(dir / "m.qmv", dir / "short.qmv");
  // The full size is 1024 bytes plus four samples of four bytes; 1039 leaves the last sample one
  // byte short.
  std::filesystem::resize_file(dir / "short.qmv", 1024 + 4 * 4 - 1);
  std::vector<CoreButtons> read;
  // The expectation follows the core's own reader: it applies when that reader refuses the short
  // file.
  if (vcr_read_inputs(dir / "short.qmv", read) != CoreResult::res_ok) {
    EXPECT_FALSE(MovieDialog::read_movie(core, dir / "short.qmv").has_value());
  }
}

}  // namespace
