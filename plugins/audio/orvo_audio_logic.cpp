/*
 * Computes what the plugin needs from plain numbers and text, keeping no state between calls. The
 * queue estimate feeds the pacing decision, which compares it with the target plus a margin.
 * Settings are written and read as a JSON object with three keys.
 */
#include "plugins/audio/orvo_audio_logic.h"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace orvo_audio {

uint32_t dac_rate(uint32_t dacrate_register, int32_t system, uint32_t previous) {
  uint32_t divisor = dacrate_register + 1;
  if (divisor == 0) return previous;
  uint32_t clock = system == 1 ? 49'656'530u : 48'681'812u;
  // A register of 1448 with system 0 gives 48,681,812 / 1449 = 33,596 Hz, the fraction dropped.
  return clock / divisor;
}

AiSpan ai_span(uint32_t dram_address_register, uint32_t length_register) {
  uint32_t offset = dram_address_register & (RDRAM_BYTES - 1) & ~7u;
  uint32_t length = length_register & 0x3FFF8;
  // The mask keeps the offset below RDRAM_BYTES, so the subtraction cannot wrap: offset 0x7FFFF0
  // with length 0x100 is cut to 0x10. Both stay multiples of 8, hence whole stereo frames.
  if (length > RDRAM_BYTES - offset) length = RDRAM_BYTES - offset;
  return {offset, length};
}

int64_t queued_frames(int64_t stream_frames, int64_t last_pull_ns, int64_t now_ns, int32_t device_frames,
                      int32_t device_rate) {
  int64_t queued = stream_frames;
  if (device_rate <= 0) return queued;
  // A 1024-frame pull at 48,000 Hz lasts 21.3 ms; 10 ms later it still adds 543 frames, and after
  // its end nothing.
  int64_t end = last_pull_ns + int64_t(device_frames) * 1'000'000'000 / device_rate;
  if (now_ns < end) queued += (end - now_ns) * device_rate / 1'000'000'000;
  return queued;
}

int64_t pacing_threshold(int32_t target, int32_t device_rate) {
  // At 48,000 Hz the margin is 1,440 frames, so a target of 8192 gives 9,632.
  return int64_t(target) + (int64_t(device_rate) * 30 / 8) / 125;
}

PaceDecision pace(int64_t queued, int32_t target, int32_t device_frames, int32_t device_rate,
                  bool sync_audio) {
  if (queued < pacing_threshold(target, device_rate))
    return {queued < device_frames ? PaceDecision::Pause : PaceDecision::Resume, 0};
  // The wait drains to the target, not just to the threshold: 10,592 queued against 8192 at 48,000
  // Hz is 2,400 frames, or 50 ms.
  int64_t wait = device_rate > 0 ? (queued - target) * 1'000'000'000 / device_rate : 0;
  return {sync_audio ? PaceDecision::Sleep : PaceDecision::Drop, wait};
}

std::array<int, 2> channel_map(bool swap_channels) {
  int s = swap_channels ? 1 : 0;
  return {1 - s, s};
}

float gain(uint8_t volume_db) {
  return float(volume_db) / 100.0f;
}

std::string settings_text(const AudioConfig& config) {
  nlohmann::ordered_json j;
  j["swap_channels"] = config.swap_channels;
  j["sync_audio"] = config.sync_audio;
  j["volume_db"] = config.volume_db;
  return j.dump(2) + "\n";
}

namespace {

bool read_bool(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  const char* type = it == object.end() ? "null" : it->type_name();
  if (it == object.end() || !it->is_boolean())
    throw std::runtime_error(std::string("type must be boolean, but is ") + type);
  return it->get<bool>();
}

uint8_t read_volume(const nlohmann::json& object) {
  auto it = object.find("volume_db");
  if (it == object.end() || !(it->is_number() || it->is_boolean()))
    throw std::runtime_error(std::string("type must be number, but is ") +
                             (it == object.end() ? "null" : it->type_name()));
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  // Only the low eight bits are kept: 300 becomes 44, and below, -1 becomes 255.
  if (it->is_number_unsigned()) return uint8_t(it->get<uint64_t>());
  if (it->is_number_integer()) return uint8_t(uint64_t(it->get<int64_t>()));
  // Kept inside the 64-bit range first: converting a larger double is undefined.
  double d = std::trunc(it->get<double>());
  // Written as a negation so that NaN, which fails every comparison, also becomes 0.
  if (!(d > -9.2e18)) d = 0;
  if (d > 9.2e18) d = 0;
  return uint8_t(uint64_t(int64_t(d)));
}

}  // namespace

AudioConfig parse_settings(std::string_view text) {
  AudioConfig config;
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(text, nullptr, true, false);
  } catch (const nlohmann::json::parse_error& e) {
    // The library's exception is not a std::runtime_error, so its text is rethrown as one.
    throw std::runtime_error(e.what());
  }
  if (!j.is_object()) return config;
  // Each key is required: a missing one throws as if it were null instead of keeping its default.
  config.swap_channels = read_bool(j, "swap_channels");
  config.sync_audio = read_bool(j, "sync_audio");
  config.volume_db = read_volume(j);
  return config;
}

}  // namespace orvo_audio
