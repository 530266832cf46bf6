#pragma once
// A front-end without a window: fills CoreParams with headless services (the plugin host with the
// chosen plugins, by default No Video, No Audio, No Input and Orvo RSP; under No Input controller 1
// present with a scripted sample per poll; saves in a given folder; dialogs answered from a table),
// runs a ROM in the chosen speed mode (default the fastest) until a number of VIs has passed or an
// RDRAM word holds a value, and writes what a check needs: CPU registers, RDRAM ranges, the VI frame
// buffer as PNG.
//
// The core binds one CoreParams for the life of the process, so the host is one per process; runs
// follow each other.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/core_api.h"

struct Config;

namespace headless {

struct RunOptions {
  // A ROM image, or a .qmv movie whose ROM is searched for in the movie's folder.
  std::filesystem::path rom;
  // A movie to play back once the ROM runs (empty: none).
  std::filesystem::path movie;
  int32_t core_type = 1;
  // Stop after this many VIs (0: no VI limit).
  uint64_t vis = 0;
  // Stop at the first VI at which the RDRAM word at this address (masked to 8 MiB) holds `until_value`.
  std::optional<uint32_t> until_address;
  uint32_t until_value = 0;
  // Wall-clock limit of the run.
  uint32_t timeout_ms = 60'000;
  // Folder of cartridge saves and backups; a fresh scratch folder when empty.
  std::filesystem::path saves_dir;
  // Controller 1 samples, one per poll; the last one repeats. Empty: no buttons.
  std::vector<uint32_t> input;
  // Answers of dialogs by identifier (others get 0).
  std::map<std::string, size_t> dialog_answers;
  int32_t rom_cache_size = 0;
  bool use_summercart = false;
  // Log lines also go to stderr.
  bool verbose = false;
  // The plugins, as the configuration names them: a library path, "<builtin>/NoVideo",
  // "<builtin>/NoAudio", "<builtin>/NoInput", or empty for the type's built-in "Orvo" plugin.
  std::string video_plugin = "<builtin>/NoVideo";
  std::string audio_plugin = "<builtin>/NoAudio";
  std::string input_plugin = "<builtin>/NoInput";
  std::string rsp_plugin;
  CoreSpeedMode speed = CoreSpeedMode::UltraFastForward;
  // Below the ultra speed a frame is drawn and presented at most once per 16 ms, as the front end's
  // timer asks for them; with this set, at every VI (every frame reaches the compositor, as while
  // capturing).
  bool present_every_vi = false;

  // Controllers plugged in (1 to 4); controller 2 takes its samples from `input2` like controller 1.
  uint32_t controllers = 1;
  std::vector<uint32_t> input2;
  // Movie: record one (start flags 1, 2 or 4) until it holds `movie_samples` samples, or play one
  // until it ends. Either is the stop condition of the run. The scripted input restarts with the
  // recording's first sample.
  std::filesystem::path record_movie;
  uint16_t record_start_flags = 2;
  uint32_t movie_samples = 0;
  std::filesystem::path play_movie;
  // Parity checker interval while the movie records or plays (0: off); it starts at the movie's
  // first sample and stops where the movie stops.
  int32_t parity_interval = 0;
};

enum class StopReason { reached, timeout, ended, start_failed };

struct RunResult {
  CoreResult start_result = CoreResult::res_ok;
  CoreResult playback_result = CoreResult::res_ok;
  StopReason reason = StopReason::start_failed;
  uint64_t vis = 0;
  uint64_t polls = 0;
  // The movie operation's result, the movie's samples at the stop, and the parity checker's final hash.
  CoreResult movie_result = CoreResult::res_ok;
  uint32_t movie_samples = 0;
  uint64_t parity_hash = 0;
  size_t parity_checkpoints = 0;
  // The text of the first critical error the core reported during the run (its "Critical Error"
  // dialog); empty when there was none.
  std::string critical_error;
};

// Sets up the host and the core (once; later calls return at once).
void init();

// Where find_available_rom looks (run() sets it to the folder of the ROM or movie it is given).
void set_rom_folder(const std::filesystem::path& folder);
// Where get_saves_directory points (run() sets it from its options).
void set_saves_folder(const std::filesystem::path& folder);
// How many controllers (1 to 4) are plugged in when a ROM is started without run(), from its next
// start on; run() takes its own from its options.
void set_controllers(uint32_t count);

// The live records the host gave the core.
Config& config();
CoreParams& params();
CoreCtx& ctx();

// Starts the ROM, runs it until the stop condition, calls `on_stop` on the emulation thread inside the
// stopping VI (the machine state is one consistent whole there; dumps belong here), then closes the
// ROM. On a timeout or an early end, `on_stop` runs after the close instead. Without a condition the
// ROM is closed as soon as it runs.
RunResult run(const RunOptions& options, const std::function<void()>& on_stop = {});

// Copies of what the log members received, in order ("level: line"); the most recent 100,000 to
// 200,000 lines when more have come.
std::vector<std::string> log_lines();
void clear_log();
// Every dialog question asked, as "id: text".
std::vector<std::string> dialog_log();

// Dumps, readable after (or inside on_stop of) a run.
std::string cpu_registers_text();
// RDRAM bytes [address, address + length) in console byte order, clamped to RDRAM.
std::vector<uint8_t> rdram_bytes(uint32_t address, uint32_t length);
uint32_t rdram_word(uint32_t address);
// The frame the VI registers describe, as RGBA rows (empty when VI shows nothing): from VI_ORIGIN,
// VI_WIDTH pixels a line, the lines the VI shows (half the VI_V_START span, scaled by VI_Y_SCALE),
// 16-bit RGBA 5551 or 32-bit RGBA 8888 by VI_STATUS.
struct Frame {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
Frame vi_frame();
bool write_png(const std::filesystem::path& path, const Frame& frame);
bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// What --info prints for a ROM: loads it without running it.
struct RomInfo {
  bool ok = false;
  std::string md5, name, country;
  uint32_t vis_per_second = 0;
  uint64_t size = 0;
};
RomInfo rom_info(const std::filesystem::path& rom);

}  // namespace headless
