// libFuzzer target for the video plugin's texture cache and colour combiner, over an OpenGL table
// whose functions do nothing (no recording, so the process does not grow). The cache lives across
// inputs, so eviction and lookups see the textures of earlier ones. Each input:
//   [0]      bits 0-1 the filter mode to re-create the cache with when bit 2 is set; bits 3-4 the
//            texture mode (3: background); bit 5 loaded by tile; bit 6 two-cycle; bit 7 unit 1
//   [1..8]   set tile: the command's two words (4 bytes each; the tile number is the unit's)
//   [9..14]  its tile size, [15..20] the last load's: fields a, b, c, d of 12 bits, two per 3 bytes
//   [21..24] the texture rectangle's extent (16 bits each); [25] filter_scale
//   [26..33] the combine mode
//   [34..44] the background: address (4), width and height (2 each, up to 1024), format, size, palette
//   [45..48] palette checksums' seed
//   then texture-memory bytes from 0.
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "plugins/video/combiner.h"
#include "plugins/video/geometry.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/glsl.h"
#include "plugins/video/orvo_video.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/texcache.h"
#include "plugins/video/video_config.h"
#include "tests/support/fake_video_host.h"
#include "tests/video/support/noop_gl.h"

namespace {

// A context that takes textures up to 2048 texels a side, as small drivers do.
void QN_GL_API get_integer(GLenum name, GLint* value) {
  if (value) *value = name == GL_MAX_TEXTURE_SIZE ? 2048 : 0;
}

uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool start() {
  noop_gl::load(false);
  gl.GetIntegerv = &get_integer;
  fake_video_host::set_data_folder({});
  VireoSpec::Event attach{};
  attach.type = VireoSpec::event_attach;
  attach.payload = fake_video_host::services();
  VireoBuiltinOrvoVideoProcessEvent(attach);
  video_config.texture_cache_size = 1u << 20;
  rdp_reset();
  texcache_init();
  combiner_init();
  return true;
}

}  // namespace

uint32_t u24(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = start();
  static uint32_t inputs = 0;
  (void)started;
  constexpr size_t kHeader = 49;
  if (size < kHeader) return 0;
  // The tree keeps every mode it saw; start it afresh now and then so the process stays small.
  if (++inputs % 4096 == 0) {
    combiner_destroy();
    combiner_init();
  }
  const uint8_t flags = data[0];
  video_config.filter_scale = int32_t(data[25] % 9);
  if (flags & 4) {
    video_config.texture_filter = flags & 3;
    texcache_init();  // destroys the old cache first
  }
  const uint32_t unit = flags >> 7;
  rdp_reset();
  geom.texture.tile0 = &rdp.tiles[0];
  geom.texture.tile1 = &rdp.tiles[1];
  const uint32_t w0 = u32(data + 1), w1 = u32(data + 5);
  rdp_set_tile(unit, (w0 >> 21) & 7, (w0 >> 19) & 3, (w0 >> 9) & 0x1FF, w0 & 0x1FF, (w1 >> 20) & 15,
               (w1 >> 18) & 3, (w1 >> 14) & 15, (w1 >> 10) & 15, (w1 >> 8) & 3, (w1 >> 4) & 15, w1 & 15);
  const uint32_t ab = u24(data + 9), cd = u24(data + 12);
  rdp_set_tile_size(unit, ab & 0xFFF, ab >> 12, cd & 0xFFF, cd >> 12);
  const uint32_t lab = u24(data + 15), lcd = u24(data + 18);
  RdpTile& load = rdp.tiles[7];
  load.uls = (lab >> 2) & 0x3FF, load.ult = (lab >> 14) & 0x3FF;
  load.lrs = (lcd >> 2) & 0x3FF, load.lrt = (lcd >> 14) & 0x3FF;
  rdp.load_tile = &load;
  rdp.loaded_by_tile = (flags >> 5) & 1;
  const uint32_t mode = (flags >> 3) & 3;
  rdp.texture_mode = mode == 3 ? TEXMODE_BACKGROUND : mode == 2 ? TEXMODE_TEXRECT : TEXMODE_TMEM;
  rdp.texrect_extent = {u32(data + 21) & 0xFFFF, u32(data + 21) >> 16};
  bg_image = {u32(data + 34) & 0xFFFFFF,
              (u32(data + 38) & 0xFFFF) % 1025,
              (u32(data + 38) >> 16) % 1025,
              data[42] & 7u,
              data[43] & 3u,
              data[44] & 15u};
  for (uint32_t p = 0; p < 16; ++p) rdp.palette_crc[p] = u32(data + 45) * (p + 1);
  rdp.tlut_crc = u32(data + 45) ^ 0xA5A5A5A5u;
  const size_t bytes = size - kHeader < TMEM_SIZE ? size - kHeader : TMEM_SIZE;
  std::memcpy(rdp.tmem, data + kHeader, bytes);

  texcache_update(unit);
  texcache_update(unit ^ 1);
  if (!texcache_current[rdp.texture_mode == TEXMODE_BACKGROUND ? 0 : unit]) __builtin_trap();

  uint64_t mux;
  std::memcpy(&mux, data + 26, 8);
  rdp.other_mode_high = (flags & 0x40) ? CYCLE_TWO << 20 : CYCLE_ONE << 20;
  combiner_select(mux);
  Combiner color, alpha;
  combiner_decode(mux, (flags & 0x40) != 0, &color, &alpha);
  const std::string text = glsl_fragment_source(&color, &alpha, flags & 1);
  if (text.find("void main() {") == std::string::npos) __builtin_trap();
  return 0;
}
