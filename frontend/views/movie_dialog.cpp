/*
 * Turns a movie file into the texts the dialog shows, and works out the path it starts from.
 * read_movie asks the core for the header and then for the samples, and hands both to build_rows,
 * which formats the header fields and takes the input statistics from a single walk in
 * count_samples. default_path works apart from that, from the recent list or the ROM's name.
 * Nothing is kept between calls, so a result depends on the arguments and on what the core reads.
 */
#include "frontend/views/movie_dialog.h"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "core/core_api.h"
#include "frontend/string_conv.h"
#include "frontend/views/rom_name.h"

namespace MovieDialog {

namespace {

// What the statistics rows count, in one pass over the samples (a long movie is read at every change
// of the path field).
struct SampleCounts {
  uint64_t presses[16] = {};  // per button bit: set in a sample, clear in the one before (or first)
  uint64_t unused = 0;
  uint64_t joystick = 0;
  uint64_t changes = 0;
};

SampleCounts count_samples(const std::vector<CoreButtons>& samples) {
  SampleCounts c;
  uint32_t previous = 0;
  for (const CoreButtons& s : samples) {
    const uint32_t v = s.value;
    // A press is a rising edge: with A on bit 7, the samples 0x80, 0x80, 0, 0x80 give two presses,
    // three changes and one unused input. The mask keeps bits 14 and 15 out of the press counts.
    uint32_t rising = v & ~previous & 0x3FFFu;
    while (rising != 0) {
      ++c.presses[std::countr_zero(rising)];
      rising &= rising - 1;
    }
    c.unused += v == 0;
    // Bits 16 to 31 hold the stick, so a value above 0xFFFF has it off centre.
    c.joystick += v > 0xFFFF;
    c.changes += v != previous;
    previous = v;
  }
  return c;
}

std::string enabled_text(bool on) {
  return on ? "Enabled" : "Disabled";
}

std::string controller_text(uint32_t flags, int i) {
  // The three flags of a controller lie four bits apart: for i = 1, flags 0x22 has bits 1 and 5
  // set and gives "Present with mempak".
  std::string text = (flags & (1u << i)) ? "Present" : "Disconnected";
  if (flags & (1u << (i + 4))) text += " with mempak";
  if (flags & (1u << (i + 8))) text += " with rumble";
  return text;
}

std::filesystem::path path_from_utf8(const std::string& text) {
  // Going through u8string makes the path read the bytes as UTF-8; a plain string would be taken
  // in the narrow system encoding on Windows.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

std::string header_text(const char* field, size_t size) {
  // A field filled to its last byte has no NUL, so the search stops at size.
  return std::string(field, strnlen(field, size));
}

std::filesystem::path with_movie_extension(const std::filesystem::path& path) {
  std::filesystem::path result = path;
  result.replace_extension(".qmv");
  return result;
}

std::string format_duration(uint32_t vis, uint8_t vis_per_second) {
  // A movie made outside the program may carry no rate; dividing by it would give no duration at all.
  if (vis_per_second == 0) return "Unknown";
  // The fraction is cut off: 219719 VIs at 60 per second are 3661.98 seconds and show as 01:01:01.
  const auto s = static_cast<size_t>(static_cast<double>(vis) / vis_per_second);
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, (s % 3600) / 60, s % 60);
}

std::vector<Row> build_rows(const CoreVCRMovieHeader& h, const std::vector<CoreButtons>& samples,
                            const std::string& country_name) {
  std::vector<Row> rows;
  rows.reserve(40);
  // The width of 8 counts the 0x prefix, so a CRC of 0xabc prints as 0x000abc and a longer one
  // simply takes more room.
  rows.emplace_back("ROM",
                    fmt::format("{} ({}, {:#08x})", header_text(h.rom_name), country_name, h.rom_crc1));
  rows.emplace_back("Length", fmt::format("{} ({} input)", h.length_vis, h.length_samples));
  rows.emplace_back("Duration", format_duration(h.length_vis, h.vis_per_second));
  const uint64_t rerecords = (uint64_t(h.rerecord_count_high) << 32) | h.rerecord_count;
  rows.emplace_back("Rerecords", std::to_string(rerecords));
  rows.emplace_back("Video Plugin", header_text(h.video_plugin_name));
  rows.emplace_back("Input Plugin", header_text(h.input_plugin_name));
  rows.emplace_back("Sound Plugin", header_text(h.audio_plugin_name));
  rows.emplace_back("RSP Plugin", header_text(h.rsp_plugin_name));
  for (int i = 0; i < 4; ++i) {
    rows.emplace_back(fmt::format("Controller {}", i + 1), controller_text(h.controller_flags, i));
  }
  // The extended version decides which fields count: version 3 shows the WiiVC and RDP flags but
  // leaves both factors "Unknown", as they need 4 or more.
  const uint8_t ext = h.extended_version;
  rows.emplace_back("WiiVC", ext == 0 ? "Unknown" : enabled_text(h.extended_flags & (1u << 0)));
  rows.emplace_back("Accurate RDP completion",
                    ext < 3 ? "Unknown" : enabled_text(h.extended_flags & (1u << 2)));
  rows.emplace_back("CPU counter factor", ext > 3 ? fmt::format("{}", h.cpu_counter_factor) : "Unknown");
  rows.emplace_back("RCP lag factor", ext > 3 ? fmt::format("{}", h.rcp_lag_factor) : "Unknown");
  rows.emplace_back("Authorship", ext == 0 ? "Unknown"
                                           : header_text(reinterpret_cast<const char*>(h.authorship_tag),
                                                         sizeof(h.authorship_tag)));

  static constexpr std::pair<const char*, uint32_t> buttons[] = {
      {"A Presses", 7},   {"B Presses", 6},   {"Z Presses", 5},  {"S Presses", 4},  {"R Presses", 12},
      {"C^ Presses", 11}, {"Cv Presses", 10}, {"C< Presses", 9}, {"C> Presses", 8},
  };
  const SampleCounts counts = count_samples(samples);
  for (const auto& [name, bit] : buttons) rows.emplace_back(name, std::to_string(counts.presses[bit]));

  // Signed 64-bit arithmetic lets the difference go below zero before it is clamped: 1000 VIs with
  // 450 samples give 100, 800 with 450 give 0.
  const int64_t lag = int64_t(h.length_vis) - 2 * int64_t(h.length_samples);
  rows.emplace_back("Lag Frames (approximation)", std::to_string(lag > 0 ? lag : 0));
  rows.emplace_back("Unused Inputs", std::to_string(counts.unused));
  rows.emplace_back("Joystick Frames", std::to_string(counts.joystick));
  rows.emplace_back("Input Changes", std::to_string(counts.changes));
  return rows;
}

std::optional<MovieInfo> read_movie(CoreCtx& core, const std::filesystem::path& path) {
  CoreVCRMovieHeader header;
  std::memset(&header, 0, sizeof(header));
  // Set before the parse, these values stay wherever the core writes nothing over them; 4 is the
  // lowest version for which build_rows shows all its fields.
  header.extended_version = 4;
  std::memcpy(header.authorship_tag, "QUIL", 4);
  if (core.vcr_parse_header(path, &header) != CoreResult::res_ok) return std::nullopt;
  std::vector<CoreButtons> samples;
  if (core.vcr_read_inputs(path, samples) != CoreResult::res_ok) return std::nullopt;
  MovieInfo info;
  info.rows = build_rows(header, samples, core.vr_country_code_to_country_name(header.rom_country));
  info.author = header_text(header.author);
  info.description = header_text(header.description);
  info.start_type = header.start_flags;
  return info;
}

std::filesystem::path default_path(bool play, const std::vector<std::string>& recent_movie_paths,
                                   const CoreROMHeader* rom_header, const std::string& country_name) {
  if (play && !recent_movie_paths.empty()) return path_from_utf8(recent_movie_paths.front());
  std::string name;
  if (rom_header != nullptr) {
    const char* field = reinterpret_cast<const char*>(rom_header->name);
    name = header_text(field, sizeof(rom_header->name));
  }
  // The name is taken as it is; a Shift-JIS name is no UTF-8 and could not become a path, so it is
  // decoded first.
  if (!name.empty() && string_to_wstring(name).empty()) name = RomName::cp932_to_utf8(name);
  return path_from_utf8(fmt::format("{} ({}).qmv", name, country_name));
}

}  // namespace MovieDialog
