/*
 * Turns stored settings into the values the dialog's controls show and back again, without
 * touching a window. vid_dialog_initial fills the controls on opening, and the preset, number and
 * trackbar functions answer while the user edits. On OK, vid_dialog_apply builds the new settings
 * through vid_dialog_settings, then stores, saves and reloads them. Only vid_dialog_apply reads or
 * changes the settings in force; the other functions work from their arguments and the constant
 * tables.
 */
#include "plugins/video/video_config_dialog.h"

#include "plugins/video/render_queue.h"

// The position in this table is also the selection index in the resolution list, because the
// dialog adds the names in this order.
const std::array<ResolutionPreset, 16> resolution_presets = {{
    {320, 240, "320 x 240 (4:3)"},
    {400, 300, "400 x 300 (4:3)"},
    {480, 360, "480 x 360 (4:3)"},
    {640, 480, "640 x 480 (4:3)"},
    {800, 600, "800 x 600 (4:3)"},
    {960, 720, "960 x 720 (4:3)"},
    {1024, 768, "1024 x 768 (4:3)"},
    {1152, 864, "1152 x 864 (4:3)"},
    {1280, 720, "1280 x 720 (16:9)"},
    {1280, 960, "1280 x 960 (4:3)"},
    {1280, 1024, "1280 x 1024 (5:4)"},
    {1440, 1080, "1440 x 1080 (4:3)"},
    {1600, 1200, "1600 x 1200 (4:3)"},
    {1920, 1080, "1920 x 1080 (16:9)"},
    {2560, 1440, "2560 x 1440 (16:9)"},
    {3840, 2160, "3840 x 2160 (16:9)"},
}};
// In these three lists the position is the enum value that gets stored, so reordering one would
// change what a saved setting means.
const std::array<const char*, 3> smoothing_mode_names = {"Default", "Always Smooth", "Always Pixelated"};
const std::array<const char*, 3> aspect_mode_names = {"Pillarbox", "Stretch", "Widescreen"};
const std::array<const char*, 4> texture_filter_names = {"None", "2xSaI", "xBRZ", "Hqx"};

int vid_dialog_preset_index(uint32_t width, uint32_t height) {
  for (size_t i = 0; i < resolution_presets.size(); ++i)
    if (resolution_presets[i].width == width && resolution_presets[i].height == height) return int(i);
  return -1;
}

std::optional<uint32_t> vid_dialog_parse_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    // The value is at most UINT32_MAX before this step, so the 64-bit product cannot overflow;
    // "4294967296" is refused at its tenth digit.
    value = value * 10 + uint64_t(text[i] - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return uint32_t(value);
}

TrackbarRange vid_dialog_trackbar_range(int filter) {
  switch (filter) {
    case FILTER_2XSAI:
      return {2, 2, false};
    case FILTER_XBRZ:
      return {2, 6, true};
    case FILTER_HQX:
      return {2, 4, true};
    // Also takes -1, a filter list without a selection.
    default:
      return {0, 0, false};
  }
}

std::optional<int> vid_dialog_size_typed(std::string_view width_text, std::string_view height_text) {
  // The dialog's edits hold at most 31 characters.
  auto w = vid_dialog_parse_number(width_text.substr(0, 31));
  auto h = vid_dialog_parse_number(height_text.substr(0, 31));
  if (!w || !h) return std::nullopt;
  // A -1 from here clears the list's selection, while nullopt leaves it alone: 1280 and 720 give
  // 8, 1280 and 721 give -1.
  return vid_dialog_preset_index(*w, *h);
}

VideoDialogControls vid_dialog_initial(const VideoSettings& s) {
  VideoDialogControls c;
  c.resolution = vid_dialog_preset_index(s.windowed_width, s.windowed_height);
  c.width_text = std::to_string(s.windowed_width);
  c.height_text = std::to_string(s.windowed_height);
  c.aspect = s.aspect_mode < 3 ? s.aspect_mode : -1;
  c.no_border = s.ignore_scissor != 0;
  c.dithered_alpha = s.dithered_alpha_testing != 0;
  c.fog = s.enable_fog != 0;
  // Only exactly 4 ticks the box; with any other value it opens unticked, and OK then stores 0.
  c.msaa = s.msaa == 4;
  c.clear_every_frame = s.clear_override != 0;
  c.filter = s.texture_filter >= 0 && s.texture_filter < 4 ? s.texture_filter : -1;
  // Uses the checked filter, so the scale fits what the trackbar can show: a stored 6 with Hqx
  // becomes 4.
  const TrackbarRange range = vid_dialog_trackbar_range(c.filter);
  // A trackbar keeps its position inside its range.
  c.filter_scale = s.filter_scale < range.min   ? range.min
                   : s.filter_scale > range.max ? range.max
                                                : s.filter_scale;
  // Whole MiB only, the remainder is dropped: 33000000 bytes show as 31.
  c.cache_text = std::to_string(s.texture_cache_size >> 20);
  c.smoothing = s.smoothing < 3 ? s.smoothing : -1;
  return c;
}

VideoSettings vid_dialog_settings(const VideoDialogControls& c, const VideoSettings& current) {
  VideoSettings s = current;
  // The whole number typed, capped before the shift to bytes so it cannot wrap.
  const uint32_t cache_mib = vid_dialog_parse_number(c.cache_text).value_or(current.texture_cache_size >> 20);
  // 5000 becomes 2048, and 2048 << 20 is 2147483648, which fits 32 bits; 4096 << 20 would give 0.
  s.texture_cache_size = (cache_mib > VIDEO_MAX_CACHE_MIB ? VIDEO_MAX_CACHE_MIB : cache_mib) << 20;
  if (c.filter >= 0) s.texture_filter = c.filter;
  s.filter_scale = c.filter_scale;
  s.enable_fog = c.fog;
  s.msaa = c.msaa ? 4 : 0;
  s.ignore_scissor = c.no_border;
  s.clear_override = c.clear_every_frame;
  // A text without a number gives 0, which the clamping at the end raises to 1.
  s.windowed_width = vid_dialog_parse_number(c.width_text).value_or(0);
  s.windowed_height = vid_dialog_parse_number(c.height_text).value_or(0);
  if (c.smoothing >= 0) s.smoothing = uint8_t(c.smoothing);
  // Without a selection this stores widescreen, whereas the filter and smoothing keep their
  // current value.
  s.aspect_mode = c.aspect >= 0 && c.aspect < 3 ? uint8_t(c.aspect) : uint8_t(ASPECT_WIDESCREEN);
  s.dithered_alpha_testing = c.dithered_alpha;
  return vid_config_clamped(s);
}

// "Clear every frame" is read at every drawn task, like the aspect ratio: nothing to rebuild for it.
bool vid_dialog_needs_rebuild(const VideoSettings& a, const VideoSettings& b) {
  // Fog and the texture cache size are not compared either, so changing only those posts no
  // command.
  return a.smoothing != b.smoothing || a.texture_filter != b.texture_filter ||
         a.filter_scale != b.filter_scale || a.msaa != b.msaa || a.ignore_scissor != b.ignore_scissor ||
         a.windowed_width != b.windowed_width ||
         a.windowed_height != b.windowed_height || a.dithered_alpha_testing != b.dithered_alpha_testing;
}

void vid_dialog_apply(const VideoDialogControls& controls) {
  // Taken before the store, which overwrites the values the comparison below needs.
  const VideoSettings before = vid_config_snapshot();
  vid_config_store(vid_dialog_settings(controls, before));
  vid_config_save();
  // What the file holds is what ends up in force: if the save could not write, the file's earlier
  // values come back, and the comparison below sees those.
  vid_config_load();
  if (vid_dialog_needs_rebuild(before, vid_config_snapshot()) && vid_render_thread_running())
    vid_post_command_wait(RENDER_RECREATE_CONTEXT);
}
