#pragma once
// The Hqx texture scalers (factors 2, 3 and 4) as the video plugin calls them.
//
// Every scaler reads the process-wide YUV table, so the render thread builds it once at its start,
// before any texture is uploaded. Pitches are byte distances between row starts; the target holds
// factor * height rows of factor * width pixels. Width or height below 1 leaves the target untouched.
#include <cstdint>

// Fills the YUV table. Only the first call does the work; later calls return at once.
void texfilter_hqx_build_yuv_table();

void texfilter_hq2x(const uint32_t* src, uint32_t src_pitch, uint32_t* dst, uint32_t dst_pitch, int32_t width,
                    int32_t height);
void texfilter_hq3x(const uint32_t* src, uint32_t src_pitch, uint32_t* dst, uint32_t dst_pitch, int32_t width,
                    int32_t height);
void texfilter_hq4x(const uint32_t* src, uint32_t src_pitch, uint32_t* dst, uint32_t dst_pitch, int32_t width,
                    int32_t height);
