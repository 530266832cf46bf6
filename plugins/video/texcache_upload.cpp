// The texture cache's upload through the enlargement filter chosen when the cache was made.
#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "plugins/video/filters/texfilter_hqx.h"
#include "plugins/video/filters/twoxsai.h"
#include "plugins/video/filters/xbrz_scale.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/rdp_handoff.h"
#include "plugins/video/texcache.h"
#include "plugins/video/video_config.h"
#include "plugins/video/video_plugin.h"

namespace {

void upload(uint32_t width, uint32_t height, uint32_t type, const uint8_t* pixels) {
  gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA, type, pixels);
}

// The factor a filter enlarges by, 0 for none (or a factor it cannot do). The factor belongs to this
// upload alone: the user's filter_scale is read, never rewritten.
uint32_t filter_factor(uint32_t mode) {
  const int32_t scale = video_config.filter_scale;
  switch (mode) {
    case FILTER_2XSAI:
      return 2;
    case FILTER_XBRZ:
      return scale >= 2 && scale <= 6 ? uint32_t(scale) : 0;
    case FILTER_HQX:
      return scale >= 2 && scale <= 4 ? uint32_t(scale) : 4;
    default:
      return 0;
  }
}

bool run_filter(uint32_t mode, uint32_t factor, const uint32_t* src, uint32_t* dst, uint32_t w, uint32_t h) {
  switch (mode) {
    case FILTER_2XSAI:
      texfilter_2xsai_rgba8(src, dst, uint16_t(w), uint16_t(h), 1, 1);
      return true;
    case FILTER_XBRZ: {
      const XbrzConfig config{1.0, 30.0, 3.6, 2.2, 0.0};
      return texfilter_xbrz_scale(factor, src, dst, int32_t(w), int32_t(h), XbrzColourFormat::argb, config, 0,
                                  0x7FFFFFFF) == XbrzStatus::ok;
    }
    case FILTER_HQX: {
      texfilter_hqx_build_yuv_table();  // built by the render thread at its start; at once after that
      const uint32_t src_pitch = w * 4, dst_pitch = src_pitch * factor;
      if (factor == 2)
        texfilter_hq2x(src, src_pitch, dst, dst_pitch, int32_t(w), int32_t(h));
      else if (factor == 3)
        texfilter_hq3x(src, src_pitch, dst, dst_pitch, int32_t(w), int32_t(h));
      else
        texfilter_hq4x(src, src_pitch, dst, dst_pitch, int32_t(w), int32_t(h));
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

uint32_t texcache_max_texture_size = 0;
bool texcache_unfiltered_logged = false;

void texcache_upload_filtered(CachedTexture* t, uint8_t* rgba, uint32_t internal_format, uint32_t type) {
  std::unique_ptr<uint8_t[]> source(rgba);
  (void)internal_format;  // always RGBA8, uploaded as GL_RGBA
  const uint32_t w = t->gl_width, h = t->gl_height;
  const uint32_t factor = filter_factor(texcache_filter_mode);
  // A scale from a settings file that xBRZ cannot do: said once per cache, or the filter the user
  // chose would do nothing without a word.
  if (factor == 0 && texcache_filter_mode == FILTER_XBRZ && !texcache_unfiltered_logged) {
    texcache_unfiltered_logged = true;
    vid_log_warn("[Video] The xBRZ scale " + std::to_string(video_config.filter_scale.load()) +
                 " in the settings is not one of 2 to 6; textures are drawn unfiltered.");
  }
  if (factor >= 2) {
    // A target larger than the context takes would upload as nothing; one that cannot be allocated
    // would end the process. Either way the texture goes up unfiltered.
    const uint64_t fw = uint64_t(w) * factor, fh = uint64_t(h) * factor;
    const uint64_t max = texcache_max_texture_size;
    const bool fits = max == 0 || (fw <= max && fh <= max);
    if (fits && fw * fh <= 0x7FFFFFFF) {
      std::unique_ptr<uint32_t[]> target(new (std::nothrow) uint32_t[size_t(fw * fh)]);
      const auto* pixels = reinterpret_cast<const uint32_t*>(source.get());
      if (target && run_filter(texcache_filter_mode, factor, pixels, target.get(), w, h)) {
        t->bytes = uint32_t(std::min<uint64_t>(uint64_t(t->bytes) * factor * factor, 0xFFFFFFFFu));
        upload(uint32_t(fw), uint32_t(fh), type, reinterpret_cast<const uint8_t*>(target.get()));
        return;
      }
    }
    // Said once per cache: a game can meet the limit with every texture of every frame.
    if (!texcache_unfiltered_logged) {
      texcache_unfiltered_logged = true;
      vid_log_warn("[Video] A " + std::to_string(fw) + " x " + std::to_string(fh) +
                   " filtered texture is larger than the OpenGL context takes or cannot be allocated; such "
                   "textures are drawn unfiltered.");
    }
  }
  upload(w, h, type, source.get());
}
