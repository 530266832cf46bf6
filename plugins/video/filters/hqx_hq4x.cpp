/*
 * Turns each source pixel into a 4x4 block by the hq4x rules; with the YUV table unbuilt, all
 * neighbours would compare as similar.
 */
#include "plugins/video/filters/hqx_rules_hq4x.h"
#include "plugins/video/filters/hqx_scale.h"
#include "plugins/video/filters/texfilter_hqx.h"

void texfilter_hq4x(const uint32_t* src, uint32_t src_pitch, uint32_t* dst, uint32_t dst_pitch, int32_t width,
                    int32_t height) {
  hqx_scale<4>(hqx_dispatch<4, hq4x_rules>, src, src_pitch, dst, dst_pitch, width, height);
}
