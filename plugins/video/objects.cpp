// The S2DEX 2D objects: backgrounds copied or scaled from an image in RDRAM, object rectangles, sprites
// through the 2D matrix, texture loads guarded by the status words, and the 2D matrix itself. Each
// reads a record in RDRAM; a record that would pass RDRAM's end, or a zero scale (which would put the
// corners at infinity), does nothing.
#include "plugins/video/objects.h"

#include <optional>

#include "plugins/video/dl_flow.h"
#include "plugins/video/draw.h"
#include "plugins/video/gbi.h"
#include "plugins/video/geometry.h"
#include "plugins/video/primitives_testing.h"
#include "plugins/video/rdp_handoff.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/texcache.h"
#include "plugins/video/video_plugin.h"

namespace {

using Trace = video_testing::TraceScope;

// Decodes fixed-point records from RDRAM into host structs, converts them to pixels and texel
// steps, and passes them on as RDP tile state, texture rectangles or a four-vertex sprite.
// Backgrounds name their image through bg_image and a texture mode, while sprites sample what an
// earlier load put in texture memory. State outlives each call: obj_sprite uses the matrix last
// stored by obj_set_matrix, and obj_load_texture consults status words to skip repeated loads. The
// addresses handed to the public functions go through seg, and the whole record is checked with
// fits before any field is read.
constexpr uint32_t BACKGROUND_BYTES = 32;
constexpr uint32_t SPRITE_BYTES = 24;
constexpr uint32_t LOAD_BYTES = 24;
constexpr uint32_t MATRIX_BYTES = 24;

// The sum is made in 64 bits because a 32-bit one could wrap: 0xFFFFFFF0 + 32 would become 16 and
// pass.
bool fits(uint32_t address, uint32_t bytes) {
  return uint64_t(address) + bytes <= VID_RDRAM_SIZE;
}
// RDRAM is held as 32-bit words in host byte order, so the low two address bits are flipped to
// reach a big-endian byte: address 0 reads host byte 3. There is no bounds check here; callers use
// fits first.
uint8_t rd8(uint32_t a) {
  return reinterpret_cast<const uint8_t*>(vid_host()->rdram)[a ^ 3];
}
// Built from single bytes, so wider reads also work at unaligned addresses.
uint16_t rd16(uint32_t a) {
  return uint16_t(rd8(a) << 8 | rd8(a + 1));
}
int16_t rd16s(uint32_t a) {
  return int16_t(rd16(a));
}
uint32_t rd32(uint32_t a) {
  return uint32_t(rd16(a)) << 16 | rd16(a + 2);
}

// Still in the record's units: frame values and image sizes in quarter pixels, image_x and image_y
// in 1/32 pixel, scales with 1024 as 1.0. The frame position is signed because a background may
// start left of or above the screen.
struct Background {
  uint16_t image_x, image_w, frame_w, image_y, image_h, frame_h, palette, scale_w, scale_h;
  int16_t frame_x, frame_y;
  uint32_t address;
  uint8_t format, size;
};

Background read_background(uint32_t p) {
  Background b;
  b.image_x = rd16(p), b.image_w = rd16(p + 2), b.frame_x = rd16s(p + 4), b.frame_w = rd16(p + 6);
  b.image_y = rd16(p + 8), b.image_h = rd16(p + 10), b.frame_y = rd16s(p + 12), b.frame_h = rd16(p + 14);
  b.address = rd32(p + 16);
  b.format = rd8(p + 22), b.size = rd8(p + 23);
  b.palette = rd16(p + 24);
  b.scale_w = rd16(p + 28), b.scale_h = rd16(p + 30);
  return b;
}

struct Sprite {
  int16_t x, y;
  uint16_t scale_w, image_w, scale_h, image_h, stride, tmem;
  uint8_t format, size, palette;
};

Sprite read_sprite(uint32_t p) {
  Sprite s;
  s.x = rd16s(p), s.scale_w = rd16(p + 2), s.image_w = rd16(p + 4);
  s.y = rd16s(p + 8), s.scale_h = rd16(p + 10), s.image_h = rd16(p + 12);
  s.stride = rd16(p + 16), s.tmem = rd16(p + 18);
  s.format = rd8(p + 20), s.size = rd8(p + 21), s.palette = rd8(p + 22);
  return s;
}

// A sprite record's placement: its top-left corner in pixels and its scales. Nothing when the record
// runs past RDRAM or a scale is zero (nothing to draw).
struct SpritePlacement {
  Sprite s;
  float x0, y0, sw, sh;
};

// Positions are quarter pixels and scales are texels per pixel over 1024: x = -10 gives -2.5, and
// a scale of 2048 gives 2.0, which halves the size on screen. The zero test protects the callers,
// who divide by both scales.
std::optional<SpritePlacement> place_sprite(uint32_t address) {
  const uint32_t p = seg(address);
  if (!fits(p, SPRITE_BYTES)) return std::nullopt;
  const Sprite s = read_sprite(p);
  if (s.scale_w == 0 || s.scale_h == 0) return std::nullopt;
  return SpritePlacement{s, s.x / 4.0f, s.y / 4.0f, s.scale_w / 1024.0f, s.scale_h / 1024.0f};
}

// Selects tiles 0 and 1 at unit scale, replacing whatever texture state the 3D commands left. The
// dirty bit makes the change count at the next draw.
void texture_setup() {
  TextureState& t = geom.texture;
  t.scale_s = t.scale_t = 1.0f;
  t.level = 0, t.on = 1, t.tile = 0;
  t.tile0 = &rdp.tiles[0];
  t.tile1 = &rdp.tiles[1];
  geom.dirty |= GEOM_DIRTY_TEXTURE;
}

// Sizes drop their two fraction bits, and format and size are masked to the three and two bits
// those fields have. The image is stored in both bg_image and geom.bg_image, which must stay
// equal.
void set_background_image(const Background& b) {
  BackgroundImage image;
  image.address = seg(b.address);
  image.width = b.image_w >> 2u;
  image.height = b.image_h >> 2u;
  image.format = b.format & 7u;
  image.size = b.size & 3u;
  image.palette = b.palette;
  bg_image = image;
  geom.bg_image = image;
  rdp.texture_mode = TEXMODE_BACKGROUND;
}

}  // namespace

void obj_background_copy(uint32_t address) {
  Trace trace("obj_background_copy", {double(address)});
  const uint32_t p = seg(address);
  if (!fits(p, BACKGROUND_BYTES)) return;
  const Background b = read_background(p);
  set_background_image(b);
  texture_setup();
  // Integer division drops the fraction toward zero, so -6 gives -1. The far corner is inclusive:
  // a frame at 0 with width 1280 ends at pixel 319.
  const int32_t x0 = b.frame_x / 4, y0 = b.frame_y / 4;
  const int32_t x1 = x0 - 1 + b.frame_w / 4, y1 = y0 - 1 + b.frame_h / 4;
  // The horizontal step is 4 because copy mode advances four texels at a time; it still means one
  // texel per pixel.
  rdp_texture_rect(float(x0), float(y0), float(x1), float(y1), 0, float(b.image_x >> 5), float(b.image_y >> 5),
                   4.0f, 1.0f);
}

void obj_background_scaled(uint32_t address) {
  Trace trace("obj_background_scaled", {double(address)});
  const uint32_t p = seg(address);
  if (!fits(p, BACKGROUND_BYTES)) return;
  const Background b = read_background(p);
  if (b.scale_w == 0 || b.scale_h == 0) return;
  set_background_image(b);
  texture_setup();
  // Clearing the two cycle-type bits selects one-cycle mode, where a step is a plain texel step
  // and scaling works. The dirty bit has to accompany the change, and the mode stays set
  // afterwards.
  rdp.other_mode_high &= ~(3u << 20);
  rdp.dirty |= RDP_DIRTY_CYCLE_TYPE;
  const float fx = b.frame_x / 4.0f, fy = b.frame_y / 4.0f, fw = b.frame_w / 4.0f, fh = b.frame_h / 4.0f;
  const float ix = b.image_x / 32.0f, iy = b.image_y / 32.0f;
  const float W = float(b.image_w >> 2), H = float(b.image_h >> 2);
  const float sw = b.scale_w / 1024.0f, sh = b.scale_h / 1024.0f;
  // Pixels left before the image runs out at this scale. With W = 320, ix = 256 and sw = 1 that is
  // 64, so a 320-pixel frame gets a main part 64 wide.
  const float ew = (W - ix) / sw, eh = (H - iy) / sh;
  const float w = fw < ew ? fw : ew, h = fh < eh ? fh : eh;
  const float x1 = fx + w, y1 = fy + h;
  // The main part starts at the image position, as the wrapped parts continue from it.
  rdp_texture_rect(fx, fy, x1 - 1, y1 - 1, 0, ix, iy, sw, sh);
  // The rest of the frame continues from the image's opposite edge: in that example 256 more
  // pixels, starting at texel column 0. The next line does the same downwards from row 0.
  if (fw > x1 - fx) rdp_texture_rect(x1, fy, x1 + (fw - (x1 - fx)) - 1, y1 - 1, 0, 0, iy, sw, sh);
  if (fh > y1 - fy) rdp_texture_rect(fx, y1, x1 - 1, y1 + (fh - (y1 - fy)) - 1, 0, ix, 0, sw, sh);
}

void obj_rectangle(uint32_t address) {
  Trace trace("obj_rectangle", {double(address)});
  const auto placed = place_sprite(address);
  if (!placed) return;
  const auto& [s, x0, y0, sw, sh] = *placed;
  const float x1 = float(s.image_w >> 2) / sw + x0 - 1, y1 = float(s.image_h >> 2) / sh + y0 - 1;
  // Copy mode counts the horizontal step in groups of four texels, so a scale of 1.0 becomes 4.0;
  // the vertical step needs no such factor.
  const float dsdx = rdp_cycle_type() == CYCLE_COPY ? sw * 4.0f : sw;
  rdp_texture_rect(x0, y0, x1, y1, 0, 0, 0, dsdx, sh);
}

void obj_sprite(uint32_t address) {
  Trace trace("obj_sprite", {double(address)});
  const auto placed = place_sprite(address);
  if (!placed) return;
  const auto& [s, x0, y0, sw, sh] = *placed;
  const uint32_t W = s.image_w >> 5, H = s.image_h >> 5;
  const float xr = float(W) / sw + x0 - 1, yb = float(H) / sh + y0 - 1;
  const ObjectMatrix& m = geom.object_matrix;
  // Corners run around the outline from the top left, and texels must keep the same order so that
  // each vertex gets its own texture position.
  const float corners[4][2] = {{x0, y0}, {xr, y0}, {xr, yb}, {x0, yb}};
  const float texels[4][2] = {{0, 0}, {float(W) - 1, 0}, {float(W) - 1, float(H) - 1}, {0, float(H) - 1}};
  for (int i = 0; i < 4; ++i) {
    // The first four entries of geom.vertices are overwritten, so vertices loaded there earlier
    // are lost.
    Vertex& v = geom.vertices[i];
    const float x = corners[i][0], y = corners[i][1];
    v.x = m.a * x + m.b * y + m.x;
    v.y = m.c * x + m.d * y + m.y;
    v.z = 0;
    v.w = 1;
    v.s = texels[i][0];
    v.t = texels[i][1];
  }
  rdp_set_tile(0, s.format, s.size, s.stride, s.tmem, s.palette, 2, 0, 0, 2, 0, 0);
  // Tile bounds are inclusive and in quarter texels: a width of 32 gives 124. The test for zero
  // keeps the unsigned W - 1 from wrapping.
  rdp_set_tile_size(0, 0, 0, W > 0 ? (W - 1) * 4 : 0, H > 0 ? (H - 1) * 4 : 0);
  texture_setup();
  // A skipped frame keeps the sprite's tile and texture set-up, which later commands rely on, and
  // draws nothing.
  if (!vid_frame_skipped) vid_draw_sprite(geom.vertices);
  // Guarded because there may be no current depth buffer.
  if (depth_current) depth_current->cleared = 0;
}

void obj_load_texture(uint32_t address) {
  Trace trace("obj_load_texture", {double(address)});
  const uint32_t p = seg(address);
  if (!fits(p, LOAD_BYTES)) return;
  const uint32_t type = rd32(p), image = rd32(p + 4);
  const uint32_t p1 = rd16(p + 8), p2 = rd16(p + 10), p3 = rd16(p + 12);
  const uint32_t id = rd16(p + 14), flag = rd32(p + 16), mask = rd32(p + 20);
  // Four status words: a larger id names none of them.
  if (id / 4 >= 4) return;
  uint32_t& status = geom.s2dex_status[id / 4];
  // The masked status already equals the flag, so this texture counts as loaded and the upload is
  // skipped. This runs before any RDP state is touched.
  if ((status & mask) == flag) return;
  switch (type) {
    case 0x00001033:  // block
      rdp_set_texture_image(0, 1, 0, image);
      // All three kinds of load go through tile 7, which leaves tile 0 free for drawing. The data
      // is moved as bytes, and p2 is the number of 64-bit words less one: 0 loads texels 0 to 7,
      // and 511 loads 4096 bytes.
      rdp_set_tile(7, 0, 1, 0, p1, 0, 0, 0, 0, 0, 0, 0);
      rdp_load_block(7, 0, 0, p2 * 8 + 7, p3);
      break;
    case 0x00FC1034:  // tile
      // p2 sets the row width: 15 gives 32 bytes, a line of 4 words and a last column of 31,
      // written as 124 in quarter texels. p3 = 127 likewise gives a last row of 124, so 32 rows.
      rdp_set_texture_image(0, 1, p2 * 2 + 2, image);
      rdp_set_tile(7, 0, 1, (p2 + 1) >> 2, p1, 0, 0, 0, 0, 0, 0, 0);
      rdp_load_tile(7, 0, 0, p2 * 8 + 4, ((p3 + 1) & ~3u) - 4);
      break;
    case 0x00000030:  // palette
      rdp_set_texture_image(0, 2, 1, image);
      // Palette entries are 16 bits wide, and p2 is the last entry's index, scaled to quarter
      // units: 255 becomes 1020.
      rdp_set_tile(7, 0, 2, 0, p1, 0, 0, 0, 0, 0, 0, 0);
      rdp_load_tlut(7, 0, 0, p2 * 4, 0);
      break;
    default:
      break;
  }
  // Only bits under the mask change, so other textures can share the word: status 0xF0 with mask
  // 0x0F and flag 0x03 becomes 0xF3.
  status = (status & ~mask) | (flag & mask);
}

// The sprite record follows the load record directly. The load comes first so the sprite samples
// the new texels, and the sprite is drawn even when the load was skipped as already present.
void obj_load_texture_and_sprite(uint32_t address) {
  Trace trace("obj_load_texture_and_sprite", {double(address)});
  obj_load_texture(address);
  obj_sprite(address + LOAD_BYTES);
}

void obj_set_matrix(uint32_t address) {
  Trace trace("obj_set_matrix", {double(address)});
  const uint32_t p = seg(address);
  if (!fits(p, MATRIX_BYTES)) return;
  ObjectMatrix& m = geom.object_matrix;
  // The four factors are signed 16.16 fixed point: 0x00018000 is 1.5, and the cast to int32_t
  // makes 0xFFFF0000 read as -1.0. The offsets below are signed quarter pixels, and the base
  // scales use 1024 for 1.0.
  m.a = float(int32_t(rd32(p))) / 65536.0f;
  m.b = float(int32_t(rd32(p + 4))) / 65536.0f;
  m.c = float(int32_t(rd32(p + 8))) / 65536.0f;
  m.d = float(int32_t(rd32(p + 12))) / 65536.0f;
  m.x = rd16s(p + 16) / 4.0f;
  m.y = rd16s(p + 18) / 4.0f;
  m.base_scale_x = rd16(p + 20) / 1024.0f;
  m.base_scale_y = rd16(p + 22) / 1024.0f;
}
