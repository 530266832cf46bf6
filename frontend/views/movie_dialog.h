#pragma once
// The movie dialog: the user picks the movie to play back or to record, with author, description and
// (recording) the start type. While a path is typed or browsed, the movie's header and samples are
// read and shown as a table of properties and input statistics. The dialog only collects the choice;
// the caller starts the movie.
//
// Threads: show() on the GUI thread only, one dialog at a time. The portable functions below are pure
// (read_movie calls the core's reader, which takes no lock) and may run anywhere.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/core_types.h"

struct CoreCtx;
struct HWND__;

namespace MovieDialog {

inline constexpr int dialog_id = 10109;
inline constexpr int path_id = 10115;
inline constexpr int browse_id = 10110;
inline constexpr int author_id = 10113;
inline constexpr int description_id = 10114;
inline constexpr int start_radio_id = 10059;      // power-on, start type 2
inline constexpr int savestate_radio_id = 10060;  // start type 1
inline constexpr int eeprom_radio_id = 10061;     // start type 4
inline constexpr int placeholder_id = 10067;      // where the properties list goes

struct Result {
  HWND__* hwnd = nullptr;      // the dialog while it is open
  std::filesystem::path path;  // always ending in ".qmv"; empty after Cancel or the close box
  uint16_t start_flag = 0;     // 1 savestate, 2 power-on, 4 EEPROM
  std::string author;          // UTF-8; "(unspecified)" when left empty
  std::string description;     // UTF-8; "(unspecified)" when left empty
};

using Validator = std::function<bool(const Result&)>;

#ifdef _WIN32
// Runs the dialog modally, owned by the main window. `play`: play back (start type radios disabled)
// rather than record. OK asks `validator`; true ends the dialog.
Result show(bool play, const Validator& validator);
#endif

// ---- The decisions, portable ----

using Row = std::pair<std::string, std::string>;  // name, value

// The path with its extension replaced by ".qmv" ("movie.rec" and "movie" give "movie.qmv").
std::filesystem::path with_movie_extension(const std::filesystem::path& path);

// "hh:mm:ss" of vis / vis_per_second (hours not wrapped); "Unknown" without a rate.
std::string format_duration(uint32_t vis, uint8_t vis_per_second);

// The table of properties and statistics; `country_name` is the name of the header's ROM country.
std::vector<Row> build_rows(const CoreVCRMovieHeader& header, const std::vector<CoreButtons>& samples,
                            const std::string& country_name);

// A fixed-size text field of the header up to its first NUL.
std::string header_text(const char* field, size_t size);
template <size_t N>
std::string header_text(const char (&field)[N]) {
  return header_text(field, N);
}

// What the path step shows of a movie that reads.
struct MovieInfo {
  std::vector<Row> rows;
  std::string author;
  std::string description;
  uint16_t start_type = 0;
};

// Reads the header and the samples of the movie at `path` through the core; none when either fails.
std::optional<MovieInfo> read_movie(CoreCtx& core, const std::filesystem::path& path);

// The default path: the first recent movie when playing and there is one, else "{name} ({country}).qmv"
// of the running ROM (the internal name up to its first NUL, trailing spaces kept).
std::filesystem::path default_path(bool play, const std::vector<std::string>& recent_movie_paths,
                                   const CoreROMHeader* rom_header, const std::string& country_name);

}  // namespace MovieDialog
