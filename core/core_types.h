#pragma once
// Value types shared by the core, the front-end, the movie/savestate/cheat engines and the plugins.
// Everything here crosses the core boundary, so layouts that are stored (movie headers, samples,
// ROM headers) are fixed and checked at compile time.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Result code of every core operation that can fail. The names are shared with Lua by name and the
// numbers are stable.
enum class CoreResult : int32_t {
  res_ok = 0,
  res_cancelled = 1,
  vcr_invalid_format = 2,
  vcr_bad_file = 3,
  vcr_cheat_write_failed = 4,
  vcr_invalid_controllers = 5,
  vcr_invalid_savestate = 6,
  vcr_invalid_frame = 7,
  vcr_no_matching_rom = 8,
  vcr_idle = 9,
  vcr_not_from_this_movie = 10,
  vcr_invalid_version = 11,
  vcr_needs_playback_or_recording = 12,
  vcr_needs_playback = 13,
  vcr_invalid_start_type = 14,
  vcr_warp_modify_already_running = 15,
  vcr_warp_modify_needs_recording_task = 16,
  vcr_warp_modify_empty_input_buffer = 17,
  vcr_seek_savestate_load_failed = 18,
  vcr_seek_savestate_interval_zero = 19,
  vcr_seek_string_malformed = 20,
  vr_no_matching_rom = 21,
  vr_plugin_error = 22,
  vr_rom_invalid = 23,
  vr_not_running = 24,
  vr_file_open_failed = 25,
  st_core_not_launched = 26,
  st_not_found = 27,
  st_file_write_error = 28,
  st_decompression_error = 29,
  st_event_queue_too_long = 30,
  st_invalid_registers = 31,
  pl_load_library_failed = 32,
  pl_no_get_dll_info = 33,
  in_missing_component = 34,
};

// Name of a result code as Lua and the logs show it ("res_ok", "vr_rom_invalid", ...).
const char* core_result_name(CoreResult result);

// Tone of a dialog or notification raised by the core.
enum class CoreMessageTone : int32_t { Error = 0, Warning = 1, Info = 2 };

enum class CoreSpeedMode : int32_t { Normal = 0, FastForward = 1, UltraFastForward = 2 };

// The console's video system; selects the audio clock when reported with DAC-rate changes.
enum class CoreSystemType : int32_t { NTSC = 0, PAL = 1 };

// The CPU engine chosen by CoreCfg::core_type.
enum class CoreType : int32_t { Interpreter = 0, Dynarec = 1, PureInterpreter = 2 };

// The movie engine's task.
enum class CoreVCRTask : int32_t {
  task_idle = 0,
  task_start_recording_from_reset = 1,
  task_start_recording_from_snapshot = 2,
  task_recording = 3,
  task_start_playback_from_reset = 4,
  task_start_playback_from_snapshot = 5,
  task_playback = 6,
};

enum class CoreSTJob : int32_t { Save = 0, Load = 1 };
enum class CoreSTMedium : int32_t { Path = 0, Memory = 1 };

// One controller's input sample: the 4 answer bytes of the read-buttons command, and the unit of
// movies. As a little-endian 32-bit value: bits 0-13 the buttons, 14-15 not buttons (0xC000 marks a
// movie's reset sample), byte 2 the stick's X and byte 3 its Y, both signed.
union CoreButtons {
  uint32_t value;
  struct {
    uint16_t right : 1;
    uint16_t left : 1;
    uint16_t down : 1;
    uint16_t up : 1;
    uint16_t start : 1;
    uint16_t Z : 1;
    uint16_t B : 1;
    uint16_t A : 1;
    uint16_t Cright : 1;
    uint16_t Cleft : 1;
    uint16_t Cdown : 1;
    uint16_t Cup : 1;
    uint16_t R : 1;
    uint16_t L : 1;
    uint16_t reserved_1 : 1;
    uint16_t reserved_2 : 1;
    int8_t X;
    int8_t Y;
  };
};
static_assert(sizeof(CoreButtons) == 4);

// One controller channel as the input plugin describes it.
struct CoreControllerInfo {
  int32_t present;   // non-zero: a controller is plugged in
  int32_t raw_data;  // non-zero: the input plugin answers this channel's joybus commands itself
  int32_t pak;       // 2 controller pak, 3 rumble pak, 5 raw pak; anything else: none
};
static_assert(sizeof(CoreControllerInfo) == 12);

enum CorePakType : int32_t { pak_none = 1, pak_memory = 2, pak_rumble = 3, pak_raw = 5 };

// A frame-buffer region reported by the video plugin (the core is given six; address 0 is empty).
struct CoreFBInfo {
  uint32_t address;
  uint32_t size;  // bytes per pixel
  uint32_t width;
  uint32_t height;
};
static_assert(sizeof(CoreFBInfo) == 16);

// The 64-byte cartridge header in native (big-endian) byte order; multi-byte fields read as host
// numbers. The core's copy is followed by the boot code (4096 bytes in all, see rom.h).
struct CoreROMHeader {
  uint8_t pi_bsd_dom1_lat;  // 0x80 in native order
  uint8_t pi_bsd_dom1_pgs;
  uint8_t pi_bsd_dom1_pwd;
  uint8_t pi_bsd_dom1_pgs2;
  uint32_t clock_rate;
  uint32_t boot_address;
  uint32_t release;
  uint32_t crc1;
  uint32_t crc2;
  uint32_t reserved_1[2];  // zeroed at load
  uint8_t name[20];        // internal name; cut at its first pair of blanks at load
  uint32_t reserved_2;     // zeroed at load, which ends the name with a NUL
  uint32_t manufacturer_id;
  uint16_t cartridge_id;
  uint16_t country_code;  // low byte (file byte 0x3E) is the country letter
};
static_assert(sizeof(CoreROMHeader) == 64);
static_assert(offsetof(CoreROMHeader, crc1) == 0x10);
static_assert(offsetof(CoreROMHeader, name) == 0x20);
static_assert(offsetof(CoreROMHeader, country_code) == 0x3E);

// The 1024-byte header of a .qmv movie, the same bytes in memory and on disk (little-endian).
#pragma pack(push, 1)
struct CoreVCRMovieHeader {
  uint32_t magic;  // "QMV" 0x1A
  uint32_t version;
  uint32_t uid;
  uint32_t length_vis;
  uint32_t rerecord_count;
  uint8_t vis_per_second;
  uint8_t num_controllers;
  uint8_t extended_version;
  uint8_t extended_flags;
  uint32_t length_samples;
  uint16_t start_flags;
  uint16_t reserved_1;
  uint32_t controller_flags;
  uint8_t authorship_tag[4];
  uint32_t reserved_2;
  uint32_t rerecord_count_high;
  double cpu_counter_factor;
  double rcp_lag_factor;
  uint32_t reserved_3;
  uint8_t reserved_4[128];
  char rom_name[32];
  uint32_t rom_crc1;
  uint16_t rom_country;
  uint8_t reserved_5[56];
  char video_plugin_name[64];
  char audio_plugin_name[64];
  char input_plugin_name[64];
  char rsp_plugin_name[64];
  char author[222];
  char description[256];
};
#pragma pack(pop)
static_assert(sizeof(CoreVCRMovieHeader) == 1024);
static_assert(offsetof(CoreVCRMovieHeader, rom_name) == 0xC4);
static_assert(offsetof(CoreVCRMovieHeader, video_plugin_name) == 0x122);
static_assert(offsetof(CoreVCRMovieHeader, description) == 0x300);

// Where a running seek is: the current sample, and the seek's start and target (-1 when none runs).
struct CoreVCRSeekInfo {
  int64_t current_sample;
  int64_t seek_start_sample;
  int64_t seek_target_sample;
};

// A part of the movie's input buffer: the samples from `first` on, and the buffer's revision. The
// revision changes at every change of the buffer other than samples appended at its end, so a copy
// taken at one revision stays a prefix of the buffer while the revision holds.
struct CoreVCRInputsTail {
  uint64_t revision = 0;
  size_t first = 0;
  std::vector<CoreButtons> samples;
};

// The files that recording a movie produces (empty paths for the ones it does not).
struct CoreVCRGeneratedFileInfo {
  std::filesystem::path movie_path;
  std::filesystem::path savestate_path;
  std::filesystem::path cheat_path;
};

// What a savestate request's completion callback receives.
struct CoreSTCallbackInfo {
  CoreResult result;
  CoreSTJob job;
  CoreSTMedium medium;
  std::filesystem::path path;
  std::vector<uint8_t> buffer;
};

using CoreSTCallback = std::function<void(const CoreSTCallbackInfo&, const std::vector<uint8_t>&)>;

// One cheat of the cheat list and its compiled operations (operation, is a conditional test).
struct CoreCheat {
  std::string name = "Unnamed Cheat";
  std::string code;
  bool active = true;
  std::vector<std::pair<std::function<bool()>, bool>> instructions;
};

// What an execution hook and the disassembly operation are given.
struct CoreDbgCPUState {
  uint64_t address;
  uint32_t opcode;
};
