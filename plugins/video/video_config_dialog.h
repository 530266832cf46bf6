#pragma once
// The settings dialog "Video Configuration" (dialog 12500): its decisions as plain functions over the
// controls' values, and the Win32 window that shows them.
//
// Threads: GUI thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/video/video_config.h"

struct ResolutionPreset {
  uint32_t width;
  uint32_t height;
  const char* name;
};
extern const std::array<ResolutionPreset, 16> resolution_presets;
extern const std::array<const char*, 3> smoothing_mode_names;
extern const std::array<const char*, 3> aspect_mode_names;
extern const std::array<const char*, 4> texture_filter_names;

// What the controls hold. A selection of -1 is none.
struct VideoDialogControls {
  int resolution = -1;
  std::string width_text, height_text;
  int aspect = ASPECT_WIDESCREEN;
  bool no_border = false, dithered_alpha = false, fog = true, msaa = false, clear_every_frame = true;
  int filter = FILTER_NONE;
  int filter_scale = 4;
  std::string cache_text;
  int smoothing = SMOOTHING_DEFAULT;
};

struct TrackbarRange {
  int min, max;
  bool enabled;
};

// The first preset of exactly that size, or -1.
int vid_dialog_preset_index(uint32_t width, uint32_t height);
// Leading blanks, then decimal digits up to the first other character; none without digits or when
// the number does not fit 32 bits.
std::optional<uint32_t> vid_dialog_parse_number(std::string_view text);
// The trackbar's range for a texture filter: 2..2 for 2xSaI, 2..6 for xBRZ, 2..4 for Hqx, else 0..0;
// enabled only when the ends differ.
TrackbarRange vid_dialog_trackbar_range(int filter);
// The resolution list's new selection after a width or height text changed, or none to leave it.
std::optional<int> vid_dialog_size_typed(std::string_view width_text, std::string_view height_text);
// The controls as the dialog opens on these settings.
VideoDialogControls vid_dialog_initial(const VideoSettings& settings);
// The settings OK stores: read from the controls, clamped; a control without a selection keeps the
// current value.
VideoSettings vid_dialog_settings(const VideoDialogControls& controls, const VideoSettings& current);
// Whether the renderer must be rebuilt (render command 8) to take the new settings.
bool vid_dialog_needs_rebuild(const VideoSettings& before, const VideoSettings& after);
// OK: store, save and reload the settings, and rebuild the renderer when needed and running.
void vid_dialog_apply(const VideoDialogControls& controls);

// Shows the modal dialog owned by `owner` (a window handle) and returns when it closes.
void vid_config_dialog_show(uint64_t owner);
