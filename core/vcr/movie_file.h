#pragma once
// The .qmv movie file: its 1024-byte header, the reader (with the conversion of versions 1 and 2),
// the writer, the filling of a header from the running emulator and the rewrite of the authorship.
//
// A .qmv file is the header followed by length_samples samples of 4 bytes, all little-endian.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/vcr/vcr_types.h"

inline constexpr uint32_t movie_header_size = 1024;
inline constexpr uint32_t movie_version = 3;
inline constexpr uint8_t movie_extended_version = 4;
// "QMV" followed by 0x1A, read as a little-endian word.
inline constexpr uint32_t movie_magic = 0x1A564D51;
inline constexpr uint32_t movie_reset_sample = 0x0000C000;

// start_flags: exactly one of these is written.
inline constexpr uint16_t movie_start_from_snapshot = 1;
inline constexpr uint16_t movie_start_from_reset = 2;
inline constexpr uint16_t movie_start_from_eeprom = 4;

// extended_flags bits.
inline constexpr uint8_t movie_ext_wii_vc = 1 << 0;
inline constexpr uint8_t movie_ext_c_eq_s_correct = 1 << 1;
inline constexpr uint8_t movie_ext_accurate_rdp = 1 << 2;

// controller_flags: controller n+1 present, with a memory pak, with a rumble pak.
constexpr uint32_t movie_controller_present(int n) { return 1u << n; }
constexpr uint32_t movie_controller_mempak(int n) { return 1u << (4 + n); }
constexpr uint32_t movie_controller_rumblepak(int n) { return 1u << (8 + n); }

inline constexpr size_t movie_author_size = sizeof(CoreVCRMovieHeader::author);
inline constexpr size_t movie_description_size = sizeof(CoreVCRMovieHeader::description);

// The header a variable holds before anything is read into it: zero but for the extended version and
// the authorship tag.
CoreVCRMovieHeader movie_default_header();

// The 64-bit rerecord count split over the two header words.
uint64_t movie_rerecords(const CoreVCRMovieHeader& header);
void movie_set_rerecords(CoreVCRMovieHeader& header, uint64_t count);

// Parses a whole movie file (taken over and released). `out` is written only on success. A header
// whose length_samples exceeds the samples present is lowered to them, with a warning.
CoreResult vcr_parse_movie(std::vector<uint8_t> bytes, CoreVCRMovieHeader& out);

// Reads the header of the movie at path (extension ".qmv", compared case-sensitively, before anything
// is opened). On a failed parse *out receives the starting header (ROM name "(no ROM)"). No lock.
CoreResult vcr_parse_header(std::filesystem::path path, CoreVCRMovieHeader* out);

// Reads the samples of the movie at path into out (exactly length_samples of them). No lock.
CoreResult vcr_read_inputs(std::filesystem::path path, std::vector<CoreButtons>& out);

// Writes header and the first length_samples samples to path, replacing any old file only once the
// new one is complete. With write_extended_format false (the vcr_write_extended_format setting) the
// extended section of the written copy is zeroed. Returns false when the file could not be written
// (the old file is then intact) or when samples holds fewer than length_samples samples; error, when
// given, then receives the reason.
bool write_movie_impl(const CoreVCRMovieHeader& header, const std::vector<CoreButtons>& samples,
                      const std::filesystem::path& path, bool write_extended_format,
                      std::string* error = nullptr);

// What vcr_update_header_info reads of the running emulator.
struct MovieHostInfo {
  const CoreROMHeader* rom_header = nullptr;        // the running ROM's header
  uint8_t vis_per_second = 60;                      // vr_get_vis_per_second of its country code
  const CoreControllerInfo* controllers = nullptr;  // the four CoreParams controller records
  // CoreParams get_plugin_names: four 64-byte buffers, video, audio, input, RSP.
  std::function<void(char*, char*, char*, char*)> get_plugin_names;
};

// Fills vis_per_second, the controller fields, the ROM fields and the plugin names of header from the
// running emulator; nothing else. The movie engine calls it with its lock held.
void vcr_fill_header_info(CoreVCRMovieHeader& header, const MovieHostInfo& host);

// Puts a new author and/or description into header (a text not given keeps the stored one; both are
// cut or NUL-padded to their fields). Returns false, changing nothing, when every given text already
// equals the stored one. Lengths are the caller's to check.
bool movie_apply_author_info(CoreVCRMovieHeader& header, const std::optional<std::string>& author,
                             const std::optional<std::string>& description);

// Rewrites the author and description of the movie file at path. No lock of its own; when path is the
// movie that is running, the change goes to the engine's header through the running-movie hook, so the
// engine's next write carries it instead of overwriting it.
CoreResult vcr_replace_author_info(const std::filesystem::path& path, std::optional<std::string> author,
                                   std::optional<std::string> description);

// Set by the movie engine. Called by vcr_replace_author_info (with no lock held) with the path and the
// texts, already checked for length. When path names the movie the engine is recording or playing, the
// hook applies movie_apply_author_info to the engine's header under the movie lock, marks it for the
// next write and returns the result; otherwise it returns nullopt and the file is rewritten.
using MovieAuthorHook = std::function<std::optional<CoreResult>(
    const std::filesystem::path&, const std::optional<std::string>&, const std::optional<std::string>&)>;
void vcr_set_running_movie_author_hook(MovieAuthorHook hook);

// Whether two paths name the same file (the same file on disk, or the same absolute path when either
// does not exist).
bool movie_same_file(const std::filesystem::path& a, const std::filesystem::path& b);
