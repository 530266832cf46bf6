#include "core/vcr/movie_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <span>
#include <system_error>

#include "core/vcr/file_buffer.h"
#include "core/vcr/vcr_log.h"

static_assert(std::endian::native == std::endian::little, "movie files are read and written as host bytes");

namespace {

// Bytes of a header that the extended format owns: extended_version, extended_flags, and the tag,
// rerecord_count_high, both factors and the reserved words from 0x024 to 0x043.
constexpr size_t ext_version_offset = 0x016;
constexpr size_t ext_flags_offset = 0x017;
constexpr size_t ext_block_begin = 0x024;
constexpr size_t ext_block_end = 0x044;

// Versions 1 and 2 kept 48 bytes of author at 0x044 and 80 of description at 0x074, and their four
// plugin names somewhere from 0x0EA on.
constexpr size_t old_author_offset = 0x044;
constexpr size_t old_author_size = 48;
constexpr size_t old_description_offset = 0x074;
constexpr size_t old_description_size = 80;
constexpr size_t old_names_offset = 0x0EA;
constexpr size_t old_names_scan = 120;
constexpr size_t plugin_name_size = 64;
constexpr size_t min_file_size = 512;

constexpr char unknown_plugin[] = "(unknown)";

std::mutex g_hook_mutex;
MovieAuthorHook g_author_hook;

uint8_t* bytes_of(CoreVCRMovieHeader& h) { return reinterpret_cast<uint8_t*>(&h); }

bool is_name_start(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '1'; }

void set_field_text(char* field, size_t size, std::string_view text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(size, text.size()));
}

std::string_view field_text(const char* field, size_t size) {
  return std::string_view(field, strnlen(field, size));
}

// Moves the old plugin names into the four name fields. The names are found at the first offset at
// which as many of them as possible start; the fields in front of the ones found say "(unknown)".
// The scan looks at the whole old header (the file's first 1024 bytes, zero past its end): names of
// an old file reach up to byte 0x261, and reading only its first 512 bytes would drop a late RSP name
// and shift the others into the wrong fields.
void convert_old_plugin_names(CoreVCRMovieHeader& h, std::span<const uint8_t> file) {
  uint8_t old[movie_header_size] = {};
  std::memcpy(old, file.data(), std::min<size_t>(file.size(), movie_header_size));
  char* names[4] = {h.video_plugin_name, h.audio_plugin_name, h.input_plugin_name, h.rsp_plugin_name};
  for (int found = 4; found >= 1; --found) {
    for (size_t i = 0; i < old_names_scan; ++i) {
      bool all = true;
      for (int k = 0; k < found && all; ++k)
        all = is_name_start(old[old_names_offset + i + plugin_name_size * k]);
      if (!all) continue;
      int first_field = 4 - found;
      std::memcpy(names[first_field], old + old_names_offset + i, plugin_name_size * found);
      for (int k = 0; k < first_field; ++k) set_field_text(names[k], plugin_name_size, unknown_plugin);
      return;
    }
  }
  for (auto* n : names) set_field_text(n, plugin_name_size, unknown_plugin);
}

void convert_old_version(CoreVCRMovieHeader& h, std::span<const uint8_t> file) {
  convert_old_plugin_names(h, file);
  const uint8_t* b = bytes_of(h);
  std::memcpy(h.author, b + old_author_offset, old_author_size);
  std::memcpy(h.description, b + old_description_offset, old_description_size);
}

CoreResult parse_movie_bytes(std::span<const uint8_t> file, CoreVCRMovieHeader& out) {
  if (file.size() < min_file_size) return CoreResult::vcr_invalid_format;
  CoreVCRMovieHeader h;
  std::memset(&h, 0, sizeof(h));
  std::memcpy(&h, file.data(), min_file_size);
  if (h.magic != movie_magic) return CoreResult::vcr_invalid_format;
  if (h.version < 1 || h.version > 3) return CoreResult::vcr_invalid_version;
  if (h.version == 3) {
    if (file.size() < movie_header_size) return CoreResult::vcr_invalid_format;
    // The whole header, so RSP plugin names reaching past byte 0x200 come back whole.
    std::memcpy(&h, file.data(), movie_header_size);
  } else {
    convert_old_version(h, file);
  }
  // Every version: never claim more samples than the file holds, so no caller reads past its end.
  uint64_t present = file.size() >= movie_header_size ? (file.size() - movie_header_size) / 4 : 0;
  if (present < h.length_samples) {
    vcr_log_warn(
        "[VCR] Header has length_samples of {}, but the actual input buffer size is {}. Clamping "
        "length_samples...",
        h.length_samples, present);
    h.length_samples = static_cast<uint32_t>(present);
  }
  out = h;
  return CoreResult::res_ok;
}

// The extension is compared as it is written: an upper-case ".QMV" is not a movie.
bool movie_path_accepted(const std::filesystem::path& path) { return path.extension() == ".qmv"; }

// What the caller of vcr_parse_header receives when the file does not parse.
CoreVCRMovieHeader starting_header() {
  auto h = movie_default_header();
  set_field_text(h.rom_name, sizeof(h.rom_name), "(no ROM)");
  h.rom_country = 0xFFFF;
  return h;
}

}  // namespace

CoreVCRMovieHeader movie_default_header() {
  CoreVCRMovieHeader h;
  std::memset(&h, 0, sizeof(h));
  h.extended_version = movie_extended_version;
  std::memcpy(h.authorship_tag, "QUIL", 4);
  return h;
}

uint64_t movie_rerecords(const CoreVCRMovieHeader& header) {
  return (uint64_t(header.rerecord_count_high) << 32) | header.rerecord_count;
}

void movie_set_rerecords(CoreVCRMovieHeader& header, uint64_t count) {
  header.rerecord_count = static_cast<uint32_t>(count);
  header.rerecord_count_high = static_cast<uint32_t>(count >> 32);
}

CoreResult vcr_parse_movie(std::vector<uint8_t> bytes, CoreVCRMovieHeader& out) {
  auto file = std::move(bytes);
  return parse_movie_bytes(file, out);
}

CoreResult vcr_parse_header(std::filesystem::path path, CoreVCRMovieHeader* out) {
  // A refused path or an unreadable file leaves the caller's header as it was.
  if (!movie_path_accepted(path)) return CoreResult::vcr_invalid_format;
  auto bytes = read_file_buffer(path);
  if (bytes.empty()) return CoreResult::vcr_bad_file;
  auto h = starting_header();
  auto result = parse_movie_bytes(bytes, h);
  if (out) *out = h;
  return result;
}

CoreResult vcr_read_inputs(std::filesystem::path path, std::vector<CoreButtons>& out) {
  if (!movie_path_accepted(path)) return CoreResult::vcr_invalid_format;
  auto bytes = read_file_buffer(path);
  if (bytes.empty()) return CoreResult::vcr_bad_file;
  auto h = starting_header();
  auto result = parse_movie_bytes(bytes, h);
  if (result != CoreResult::res_ok) return result;
  if (bytes.size() < movie_header_size + uint64_t(h.length_samples) * 4)
    return CoreResult::vcr_invalid_format;
  out.assign(h.length_samples, CoreButtons{});
  if (h.length_samples)
    std::memcpy(out.data(), bytes.data() + movie_header_size, size_t(h.length_samples) * 4);
  return CoreResult::res_ok;
}

bool write_movie_impl(const CoreVCRMovieHeader& header, const std::vector<CoreButtons>& samples,
                      const std::filesystem::path& path, bool write_extended_format, std::string* error) {
  auto shown = path.u8string();
  vcr_log_info("[VCR] write_movie_impl to {}...", std::string(shown.begin(), shown.end()));
  if (samples.size() < header.length_samples) {
    vcr_log_error(
        "[VCR] write_movie_impl: header has length_samples of {} but only {} samples are held; "
        "not writing",
        header.length_samples, samples.size());
    if (error) *error = "the movie holds fewer samples than its header counts";
    return false;
  }
  CoreVCRMovieHeader copy = header;
  if (!write_extended_format) {
    vcr_log_info("[VCR] vcr_write_extended_format disabled, replacing new sections with 0...");
    uint8_t* b = bytes_of(copy);
    b[ext_version_offset] = 0;
    b[ext_flags_offset] = 0;
    std::memset(b + ext_block_begin, 0, ext_block_end - ext_block_begin);
  }
  std::vector<uint8_t> buffer(movie_header_size + size_t(header.length_samples) * 4);
  std::memcpy(buffer.data(), &copy, movie_header_size);
  if (header.length_samples)
    std::memcpy(buffer.data() + movie_header_size, samples.data(), size_t(header.length_samples) * 4);
  std::string reason;
  if (!write_file_buffer(path, buffer, &reason)) {
    vcr_log_error("[VCR] write_movie_impl failed: {}", reason);
    if (error) *error = std::move(reason);
    return false;
  }
  return true;
}

void vcr_fill_header_info(CoreVCRMovieHeader& header, const MovieHostInfo& host) {
  header.vis_per_second = host.vis_per_second;
  header.controller_flags = 0;
  header.num_controllers = 0;
  for (int n = 0; host.controllers && n < 4; ++n) {
    const auto& c = host.controllers[n];
    if (c.present) {
      header.controller_flags |= movie_controller_present(n);
      ++header.num_controllers;
    }
    if (c.pak == pak_memory) header.controller_flags |= movie_controller_mempak(n);
    if (c.pak == pak_rumble) header.controller_flags |= movie_controller_rumblepak(n);
  }
  std::memset(header.rom_name, 0, sizeof(header.rom_name));
  if (host.rom_header) {
    std::memcpy(header.rom_name, host.rom_header->name, sizeof(host.rom_header->name));
    header.rom_crc1 = host.rom_header->crc1;
    header.rom_country = host.rom_header->country_code;
  }
  header.video_plugin_name[0] = 0;
  header.audio_plugin_name[0] = 0;
  header.input_plugin_name[0] = 0;
  header.rsp_plugin_name[0] = 0;
  if (host.get_plugin_names)
    host.get_plugin_names(header.video_plugin_name, header.audio_plugin_name, header.input_plugin_name,
                          header.rsp_plugin_name);
}

bool movie_apply_author_info(CoreVCRMovieHeader& header, const std::optional<std::string>& author,
                             const std::optional<std::string>& description) {
  auto stored_author = std::string(field_text(header.author, movie_author_size));
  auto stored_description = std::string(field_text(header.description, movie_description_size));
  bool same = (!author || *author == stored_author) && (!description || *description == stored_description);
  if (same) return false;
  set_field_text(header.author, movie_author_size, author ? *author : stored_author);
  set_field_text(header.description, movie_description_size, description ? *description : stored_description);
  return true;
}

CoreResult vcr_replace_author_info(const std::filesystem::path& path, std::optional<std::string> author,
                                   std::optional<std::string> description) {
  if (author && author->size() > movie_author_size) return CoreResult::vcr_invalid_format;
  if (description && description->size() > movie_description_size) return CoreResult::vcr_invalid_format;
  if (!author && !description) return CoreResult::res_ok;

  MovieAuthorHook hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_author_hook;
  }
  if (hook) {
    if (auto handled = hook(path, author, description)) return *handled;
  }

  auto bytes = read_file_buffer(path);
  if (bytes.empty()) return CoreResult::vcr_bad_file;
  CoreVCRMovieHeader h;
  auto result = parse_movie_bytes(bytes, h);
  if (result != CoreResult::res_ok) return result;
  if (h.version != 3) {
    // Older versions keep their authorship at other offsets; writing the version 3 fields would
    // overwrite their plugin names and never be read back.
    vcr_log_warn("[VCR] vcr_replace_author_info: a version {} movie is not rewritten", h.version);
    return CoreResult::vcr_invalid_version;
  }
  if (!movie_apply_author_info(h, author, description)) {
    vcr_log_info("[VCR] Movie author or description didn't change, returning early...");
    return CoreResult::res_ok;
  }
  // Only the two fields change; the file is replaced whole so a failed write cannot leave it torn.
  std::memcpy(bytes.data() + offsetof(CoreVCRMovieHeader, author), h.author, movie_author_size);
  std::memcpy(bytes.data() + offsetof(CoreVCRMovieHeader, description), h.description,
              movie_description_size);
  std::string error;
  if (!write_file_buffer(path, bytes, &error)) {
    vcr_log_error("[VCR] vcr_replace_author_info failed: {}", error);
    return CoreResult::vcr_bad_file;
  }
  return CoreResult::res_ok;
}

void vcr_set_running_movie_author_hook(MovieAuthorHook hook) {
  std::lock_guard lock(g_hook_mutex);
  g_author_hook = std::move(hook);
}

bool movie_same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  bool same = std::filesystem::equivalent(a, b, ec);
  if (!ec) return same;
  auto abs_a = std::filesystem::absolute(a, ec).lexically_normal();
  auto abs_b = std::filesystem::absolute(b, ec).lexically_normal();
  return abs_a == abs_b;
}
