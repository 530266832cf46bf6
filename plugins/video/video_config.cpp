/*
 * Moves the video settings between the shared `video_config`, plain VideoSettings copies and a
 * JSON file in the host's application data folder. Loading parses into a local copy and stores it
 * only when the whole file is accepted, so a bad file yields the defaults rather than a mixture.
 * Saving takes a snapshot and writes its text. The cache size is held in bytes but written in MiB,
 * so both directions convert it. A new setting has to be added to the parser, the snapshot, the
 * store and the text alike.
 */
#include "plugins/video/video_config.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"
#include "plugins/video/video_plugin.h"

VideoConfig video_config;

namespace {

using nlohmann::json;

// A number of the file truncated toward zero and kept inside the 64-bit range; booleans count as 0
// or 1 where allowed. None for any other type.
std::optional<int64_t> number_of(const json& value, bool allow_bool) {
  if (value.is_boolean()) {
    if (!allow_bool) return std::nullopt;
    return value.get<bool>() ? 1 : 0;
  }
  // Tested before the signed case because the library's is_number_integer() is true for unsigned
  // numbers as well, and a value above the signed maximum would then turn negative.
  if (value.is_number_unsigned()) {
    uint64_t u = value.get<uint64_t>();
    return u > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                             : int64_t(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    // Truncation gives 2 for 2.9 and -2 for -2.9. NaN must be caught before the comparisons, which
    // it would all fail. The limits of 9.2e18 lie just inside the 64-bit range, so the final cast
    // is always defined.
    double d = std::trunc(value.get<double>());
    if (std::isnan(d)) return 0;
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    return int64_t(d);
  }
  return std::nullopt;
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// The keys in the order they are read; false at the first missing or mistyped required key.
bool parse(const json& j, VideoSettings& s) {
  if (!j.is_object()) return false;
  // A missing key and one of the wrong type look the same to the caller: both give no value and
  // end the parse.
  auto required = [&](const char* key, bool allow_bool) -> std::optional<int64_t> {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    return number_of(*it, allow_bool);
  };
  std::optional<int64_t> v;
  if (!(v = required("windowed_width", true))) return false;
  // Clamped while still 64-bit: a negative width becomes the minimum instead of a huge unsigned
  // number.
  s.windowed_width = uint32_t(clamp64(*v, VIDEO_MIN_SIZE, VIDEO_MAX_SIZE));
  if (!(v = required("windowed_height", true))) return false;
  s.windowed_height = uint32_t(clamp64(*v, VIDEO_MIN_SIZE, VIDEO_MAX_SIZE));
  if (!(v = required("smoothing", true))) return false;
  s.smoothing = uint8_t(*v);
  // The one key that refuses booleans: `true` here rejects the whole file.
  if (!(v = required("texture_filter", false))) return false;
  s.texture_filter = int32_t(*v);
  if (!(v = required("filter_scale", true))) return false;
  s.filter_scale = int32_t(*v);
  if (!(v = required("enable_fog", true))) return false;
  s.enable_fog = *v != 0;
  // Optional: a file without the key gets 0, and a number other than 4 also becomes 0, but a value
  // of the wrong type still fails the load.
  s.msaa = 0;
  if (auto it = j.find("msaa"); it != j.end()) {
    if (!(v = number_of(*it, true))) return false;
    s.msaa = *v == 4 ? 4 : 0;
  }
  if (!(v = required("texture_cache_size", true))) return false;
  // The limit applies to the MiB count before the shift to bytes, so 64 becomes 67108864 and a
  // negative count 0.
  s.texture_cache_size = uint32_t(clamp64(*v, 0, VIDEO_MAX_CACHE_MIB)) << 20;
  if (!(v = required("dithered_alpha_testing", true))) return false;
  s.dithered_alpha_testing = *v != 0;
  if (!(v = required("ignore_scissor", true))) return false;
  s.ignore_scissor = *v != 0;
  if (!(v = required("clear_override", true))) return false;
  s.clear_override = *v != 0;
  // Optional like `msaa`; numbers outside 0 to 2 fall back to widescreen instead of failing.
  s.aspect_mode = ASPECT_WIDESCREEN;
  if (auto it = j.find("aspect_mode"); it != j.end()) {
    if (!(v = number_of(*it, true))) return false;
    s.aspect_mode = *v >= 0 && *v < 3 ? uint8_t(*v) : uint8_t(ASPECT_WIDESCREEN);
  }
  return true;
}

// Replaces the settings in memory only; the file that could not be used is left as it is until the
// next save.
void load_failed() {
  vid_log_warn("Config load failed, using defaults...");
  vid_config_store(VideoSettings{});
}

}  // namespace

VideoSettings vid_config_snapshot() {
  VideoSettings s;
  const VideoConfig& c = video_config;
  s.windowed_width = c.windowed_width, s.windowed_height = c.windowed_height, s.smoothing = c.smoothing;
  s.texture_filter = c.texture_filter, s.filter_scale = c.filter_scale, s.enable_fog = c.enable_fog;
  s.msaa = c.msaa, s.texture_cache_size = c.texture_cache_size;
  s.dithered_alpha_testing = c.dithered_alpha_testing, s.ignore_scissor = c.ignore_scissor;
  s.clear_override = c.clear_override, s.aspect_mode = c.aspect_mode;
  return s;
}

void vid_config_store(const VideoSettings& s) {
  VideoConfig& c = video_config;
  c.windowed_width = s.windowed_width, c.windowed_height = s.windowed_height, c.smoothing = s.smoothing;
  c.texture_filter = s.texture_filter, c.filter_scale = s.filter_scale, c.enable_fog = s.enable_fog;
  c.msaa = s.msaa, c.texture_cache_size = s.texture_cache_size;
  c.dithered_alpha_testing = s.dithered_alpha_testing, c.ignore_scissor = s.ignore_scissor;
  c.clear_override = s.clear_override, c.aspect_mode = s.aspect_mode;
}

// Applies the size and cache limits the parser uses, for settings that did not come from the file.
// The other members pass through unchanged.
VideoSettings vid_config_clamped(VideoSettings s) {
  s.windowed_width = uint32_t(clamp64(s.windowed_width, VIDEO_MIN_SIZE, VIDEO_MAX_SIZE));
  s.windowed_height = uint32_t(clamp64(s.windowed_height, VIDEO_MIN_SIZE, VIDEO_MAX_SIZE));
  if (s.texture_cache_size > (VIDEO_MAX_CACHE_MIB << 20)) s.texture_cache_size = VIDEO_MAX_CACHE_MIB << 20;
  // Rounds down to whole MiB, the unit of the file, so that a save and a load give the same size
  // back: 1572864 bytes become 1048576.
  s.texture_cache_size &= ~uint32_t((1u << 20) - 1);
  return s;
}

// Asks the host twice, first with no buffer for the size needed, then for the text itself. A
// missing host or function, or a 0 from either call, gives no path, and loading and saving then do
// nothing.
std::optional<std::filesystem::path> vid_config_path() {
  const VireoHostServices* host = vid_host();
  if (!host || !host->copy_app_data_path) return std::nullopt;
  size_t needed = host->copy_app_data_path(nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::string text(needed, '\0');
  if (host->copy_app_data_path(text.data(), needed) == 0) return std::nullopt;
  // Cuts at the first NUL, since a terminator counted in the size would otherwise become part of
  // the path.
  text.resize(text.find('\0') == std::string::npos ? needed : text.find('\0'));
  // The copier's text is UTF-8, whatever the system's code page.
  std::u8string utf8(text.begin(), text.end());
  return std::filesystem::path(utf8) / "OrvoVideo.json";
}

// The on/off settings go out as JSON booleans, which the parser accepts for them; `texture_filter`
// must stay a number.
std::string vid_config_text(const VideoSettings& s) {
  json j = json::object();
  j["windowed_width"] = s.windowed_width;
  j["windowed_height"] = s.windowed_height;
  j["smoothing"] = s.smoothing;
  j["texture_filter"] = s.texture_filter;
  j["filter_scale"] = s.filter_scale;
  j["enable_fog"] = s.enable_fog != 0;
  j["msaa"] = s.msaa;
  j["texture_cache_size"] = s.texture_cache_size >> 20;
  j["dithered_alpha_testing"] = s.dithered_alpha_testing != 0;
  j["ignore_scissor"] = s.ignore_scissor != 0;
  j["clear_override"] = s.clear_override != 0;
  j["aspect_mode"] = int(s.aspect_mode);
  return j.dump(2);
}

// A failed write is only logged; the settings in memory stay in force.
void vid_config_save() {
  auto path = vid_config_path();
  if (!path) return;
  std::string error;
  if (!platform::write_file_atomic(*path, vid_config_text(vid_config_snapshot()), &error))
    vid_log_warn("[OrvoVideo] Couldn't save the video settings: " + error);
}

void vid_config_load() {
  auto path = vid_config_path();
  if (!path) return;  // no data folder: nothing to read, the settings stay as they are
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(*path, ec);
  // A missing file is no failure: the defaults are stored and written out without a warning, so
  // the next load finds a file.
  if (status.type() == std::filesystem::file_type::not_found) {
    vid_config_store(VideoSettings{});
    vid_config_save();
    return;
  }
  // A folder that can't be looked into, or something other than a file, is an unreadable file.
  if (ec || status.type() != std::filesystem::file_type::regular) return load_failed();

  std::string text;
  try {
    std::ifstream in(*path, std::ios::binary);
    if (!in) return load_failed();
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    // An exception while reading, such as a failed allocation, ends in the defaults like any other
    // unreadable file.
    return load_failed();
  }
  // With exceptions turned off, malformed text comes back as a discarded value, which is tested
  // before the parser sees it.
  json j = json::parse(text, nullptr, false);
  VideoSettings s;
  if (j.is_discarded() || !parse(j, s)) return load_failed();
  vid_config_store(s);
}
