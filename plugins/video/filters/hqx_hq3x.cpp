/*
 * Turns each source pixel into a 3x3 block by the hq3x rules; texfilter_hqx_build_yuv_table must
 * have run first.
 */
#include "plugins/video/filters/hqx_rules_hq3x.h"
#include "plugins/video/filters/hqx_scale.h"
#include "plugins/video/filters/texfilter_hqx.h"

void texfilter_hq3x(const uint32_t* src, uint32_t src_pitch, uint32_t* dst, uint32_t dst_pitch, int32_t width,
                    int32_t height) {
  hqx_scale<3>(hqx_dispatch<3, hq3x_rules>, src, src_pitch, dst, dst_pitch, width, height);
}
