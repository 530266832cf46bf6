#pragma once
// The video plugin's own settings and their file OrvoVideo.json in the per-user data folder.
//
// Threads: written on the GUI thread (attach, the settings dialog), read on the render thread; every
// setting is one atomic value, so a reader may see a mix of old and new settings but never a torn one.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

enum SmoothingMode : uint8_t {
  SMOOTHING_DEFAULT = 0,
  SMOOTHING_ALWAYS_SMOOTH = 1,
  SMOOTHING_ALWAYS_PIXELATED = 2
};
enum AspectMode : uint8_t { ASPECT_PILLARBOX = 0, ASPECT_STRETCH = 1, ASPECT_WIDESCREEN = 2 };
enum TextureFilter : int32_t { FILTER_NONE = 0, FILTER_2XSAI = 1, FILTER_XBRZ = 2, FILTER_HQX = 3 };

inline constexpr uint32_t VIDEO_MIN_SIZE = 1, VIDEO_MAX_SIZE = 8192;
inline constexpr uint32_t VIDEO_MAX_CACHE_MIB = 2048;

// One set of values, as the file, the dialog and the checks handle them.
struct VideoSettings {
  uint32_t windowed_width = 640;
  uint32_t windowed_height = 480;
  uint8_t smoothing = SMOOTHING_DEFAULT;
  int32_t texture_filter = FILTER_NONE;
  int32_t filter_scale = 4;
  int32_t enable_fog = 1;
  int32_t msaa = 0;                         // 0 or 4
  uint32_t texture_cache_size = 32u << 20;  // bytes
  int32_t dithered_alpha_testing = 0;
  int32_t ignore_scissor = 0;
  int32_t clear_override = 1;
  uint8_t aspect_mode = ASPECT_WIDESCREEN;

  bool operator==(const VideoSettings&) const = default;
};

// The settings in force.
struct VideoConfig {
  std::atomic<uint32_t> windowed_width{640};
  std::atomic<uint32_t> windowed_height{480};
  std::atomic<uint8_t> smoothing{SMOOTHING_DEFAULT};
  std::atomic<int32_t> texture_filter{FILTER_NONE};
  std::atomic<int32_t> filter_scale{4};
  std::atomic<int32_t> enable_fog{1};
  std::atomic<int32_t> msaa{0};
  std::atomic<uint32_t> texture_cache_size{32u << 20};
  std::atomic<int32_t> dithered_alpha_testing{0};
  std::atomic<int32_t> ignore_scissor{0};
  std::atomic<int32_t> clear_override{1};
  std::atomic<uint8_t> aspect_mode{ASPECT_WIDESCREEN};
};
extern VideoConfig video_config;

VideoSettings vid_config_snapshot();
void vid_config_store(const VideoSettings& settings);

// Width and height into 1..8192, the cache size into 0..2048 MiB.
VideoSettings vid_config_clamped(VideoSettings settings);

// <data folder>/OrvoVideo.json; none when the host gives no data folder.
std::optional<std::filesystem::path> vid_config_path();
// Reads the file: a missing file gets the defaults and is created; an unreadable or broken one logs
// "Config load failed, using defaults..." and leaves the defaults in force and the file as it is.
void vid_config_load();
// Writes the settings in force (atomically; a file that cannot be written stays as it was).
void vid_config_save();
// The file's text for a set of settings: the twelve keys in byte order, indented by 2.
std::string vid_config_text(const VideoSettings& settings);
