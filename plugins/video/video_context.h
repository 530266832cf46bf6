#pragma once
// The OpenGL context, the off-screen frame buffer every draw goes to, the mapping of the console's
// picture onto it, and the read-back of a finished frame.
//
// Threads: render thread only, except fb_width/fb_height (any thread reads them) and
// vid_compute_pixel_mapping (a pure function).
#include <atomic>
#include <cstdint>

// Frame-buffer size in pixels; 0 until the frame buffer is first made.
extern std::atomic<uint32_t> fb_width;
extern std::atomic<uint32_t> fb_height;

struct PixelMapping {
  float pixel_scale_x = 0;  // frame-buffer pixels per VI pixel
  float pixel_scale_y = 0;
  bool pillarbox = false;
  float pillarbox_scale = 1;   // fraction of fb_width used
  float pillarbox_offset = 0;  // left edge of the used band, frame-buffer pixels
  float widescreen_factor = 1;
};

// The mapping in force (set by vid_update_pixel_scale).
extern PixelMapping pixel_mapping;

// aspect_mode: 0 Pillarbox, 1 Stretch, 2 Widescreen. A VI size of 0 (no task drawn yet) maps as
// 320 x 240; a frame-buffer size of 0 gives a scale of 0.
PixelMapping vid_compute_pixel_mapping(uint32_t fb_w, uint32_t fb_h, uint32_t vi_w, uint32_t vi_h,
                                       uint8_t aspect_mode);

bool vid_context_ready();
// The frame buffer object every draw renders into (0 before the context exists).
uint32_t vid_frame_fbo();
// True for an OpenGL ES 3.0 context, false for the desktop fallback.
bool vid_is_gles();

bool vid_create_context();
void vid_destroy_context();
void vid_create_fbo();
void vid_init_renderer();
void vid_shutdown_renderer();
void vid_update_pixel_scale();
// Black (0, 0, 0, 1) colour and depth buffers (command 9).
void vid_clear_screen();
// The colour buffer to black over the whole frame (not the depth buffer), whatever scissor box the
// display lists left.
void vid_clear_colour();
// True for the first drawn task after the VI origin moved (a game shows each finished frame so) and
// after the frame buffer is made: that task clears it when "Clear every frame" is on.
bool vid_take_frame_clear(uint32_t vi_origin);
void vid_read_screen();

// The buffer command 7 fills, and the size last reported to a caller: a frame is copied only while
// the frame buffer still has that size.
void vid_set_readback_target(void* buffer);
void vid_note_reported_size(uint32_t width, uint32_t height);
