#pragma once
// The arithmetic of the built-in audio plugin, free of SDL and of any clock: DAC rate, the safe
// window of RDRAM an AI buffer may be read from, the queued amount, the pacing decision, and the
// settings file's text.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvo_audio {

// The user's settings plus the two fixed stream figures.
struct AudioConfig {
  uint32_t frequency = 33600;  // the stream's input rate until the first DAC-rate change
  uint32_t target = 8192;      // wanted queued audio, in sample frames
  bool swap_channels = false;
  bool sync_audio = false;  // sleep the emulation thread instead of dropping audio
  uint8_t volume_db = 100;  // a linear volume in percent despite the name
};

inline constexpr uint32_t RDRAM_BYTES = 8u << 20;

// The input rate for a DAC rate register: the video clock of the system (1 PAL) over the register
// plus one. A register of 0xFFFFFFFF would divide by zero: `previous` is kept then.
uint32_t dac_rate(uint32_t dacrate_register, int32_t system, uint32_t previous);

// Where an AI buffer lies in RDRAM, masked to RDRAM and cut at its end, so a game or a corrupt
// savestate can never feed host memory to the stream.
struct AiSpan {
  uint32_t offset;
  uint32_t length;
};
AiSpan ai_span(uint32_t dram_address_register, uint32_t length_register);

// Frames queued: those the stream holds plus those the device still plays from its last pull.
int64_t queued_frames(int64_t stream_frames, int64_t last_pull_ns, int64_t now_ns, int32_t device_frames,
                      int32_t device_rate);

// Target plus 30 ms of device frames.
int64_t pacing_threshold(int32_t target, int32_t device_rate);

struct PaceDecision {
  enum Kind { Pause, Resume, Sleep, Drop } kind;
  int64_t wait_ns;  // Sleep and Drop: how long (the device is resumed in both)
};
PaceDecision pace(int64_t queued, int32_t target, int32_t device_frames, int32_t device_rate,
                  bool sync_audio);

// The stream's input channel map: without swapping, the stream exchanges the two words of each
// host-order pair (which puts the console's left sample on the left).
std::array<int, 2> channel_map(bool swap_channels);
float gain(uint8_t volume_db);

// The settings file's text: pretty-printed with an indentation of 2 and a final newline.
std::string settings_text(const AudioConfig& config);
// Reads a settings file's text over the defaults. A value that is not an object gives the defaults;
// a syntax error or a key of the wrong type throws std::runtime_error with a one-line reason.
AudioConfig parse_settings(std::string_view text);

}  // namespace orvo_audio
