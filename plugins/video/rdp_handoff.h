#pragma once
// What the RDP state and the texel conversion hand on to the draw path (draw.cpp) and the texture
// cache: the two rectangle draws, the depth clear, the depth-image list and the filtered texture
// upload (texcache_upload.cpp).
// Render thread only.
#include <cstdint>

struct CachedTexture;

struct DepthImageRecord {
  DepthImageRecord* newer = nullptr;
  DepthImageRecord* older = nullptr;
  uint32_t address = 0;
  uint32_t cleared = 0;  // 1 when the game's last action on the image was a clear
};
extern DepthImageRecord* depth_current;

void depth_list_init();
void depth_list_select(uint32_t address);
DepthImageRecord* depth_list_find(uint32_t address);

// lrx and lry are exclusive.
void vid_draw_fill_rect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const float color[4]);
void vid_draw_texture_rect(float ulx, float uly, float lrx, float lry, float s0, float t0, float s1, float t1,
                           bool flip);
void vid_clear_depth();

// Uploads t's converted image (gl_width × gl_height pixels, bytes R, G, B, A) through the texture filter
// and takes ownership of `rgba`, allocated with new[].
void texcache_upload_filtered(CachedTexture* t, uint8_t* rgba, uint32_t internal_format, uint32_t type);
