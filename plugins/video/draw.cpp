// The OpenGL draw path: the state push before each draw, the triangle batch, lines, rectangles, depth
// clears and the depth-image list.
#include "plugins/video/draw.h"

#include <cmath>
#include <vector>

#include "plugins/video/combiner.h"
#include "plugins/video/gbi.h"
#include "plugins/video/geometry.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/glsl.h"
#include "plugins/video/rdp_handoff.h"
#include "plugins/video/rdp_handoff_testing.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/texcache.h"
#include "plugins/video/video_config.h"
#include "plugins/video/video_context.h"

// Draws triangles, lines, rectangles and depth clears with OpenGL. vid_update_states pushes the
// state whose dirty flags are raised; triangles then gather in gl_vertices until a state change or
// a full batch makes vid_flush_triangles draw them. Lines and rectangles write the same array from
// its start, so waiting triangles have to be flushed before them. Rectangles use a projection and
// viewport of their own and put the triangle ones back afterwards. Without loaded OpenGL functions
// nothing is drawn, but rectangles and depth clears can still be recorded.
GlVertex gl_vertices[GL_VERTEX_CAPACITY];
uint32_t vi_width = 0;
uint32_t vi_height = 0;
// Eight bits: the count grows by threes up to GL_BATCH_VERTICES, which therefore must not exceed
// 255.
uint8_t gl_vertex_count = 0;
uint8_t gl_triangle_count = 0;
DepthImageRecord* depth_current = nullptr;

namespace {

// Other-mode low bits.
constexpr uint32_t ZSRC_PRIMITIVE = 0x4;
constexpr uint32_t Z_COMPARE = 0x10;
constexpr uint32_t Z_UPDATE = 0x20;
// Two bits: the mode is decal only when both are set, so the test compares the masked value with
// this instead of with zero.
constexpr uint32_t ZMODE_DECAL = 0xC00;
constexpr uint32_t CVG_X_ALPHA = 0x1000;
constexpr uint32_t ALPHA_CVG_SELECT = 0x2000;
constexpr uint32_t FORCE_BLEND = 0x4000;

// The flags the push leaves raised: texture loads still owed to a unit, and the stale combined matrix.
constexpr uint32_t RDP_KEPT = RDP_DIRTY_TMEM | RDP_DIRTY_TILE;
constexpr uint8_t GEOM_KEPT = GEOM_DIRTY_COMBINED | GEOM_DIRTY_TEXTURE;

// Owns its records, linked from the most recently selected down through older and back up through
// newer. head and tail are both null or both set.
struct DepthList {
  DepthImageRecord* head = nullptr;  // most recently selected
  DepthImageRecord* tail = nullptr;
  uint32_t count = 0;
};
DepthList depth_list;

bool recording_on = false;
std::vector<video_testing::RecordedDraw> recorded;

bool gl_loaded() {
  return gl.DrawArrays != nullptr;
}

float picture_width() {
  // Never 0, because rect_projection divides by it.
  return float(vi_width ? vi_width : 320);
}
float picture_height() {
  return float(vi_height ? vi_height : 240);
}

void set_depth_range() {
  // OpenGL ES has only the float form; elsewhere the double form is tried first and the float one
  // is the fallback.
  if (vid_is_gles() && gl.DepthRangef)
    gl.DepthRangef(0, 1);
  else if (gl.DepthRange)
    gl.DepthRange(0, 1);
  else if (gl.DepthRangef)
    gl.DepthRangef(0, 1);
}

void push_culling() {
  const uint32_t mode = geom.geometry_mode;
  if (mode & gbi_profile.cull_both_mask) {
    gl.Enable(GL_CULL_FACE);
    gl.CullFace((mode & gbi_profile.cull_back_bit) ? GL_BACK : GL_FRONT);
  } else {
    gl.Disable(GL_CULL_FACE);
  }
}

void push_viewport() {
  const PixelMapping& m = pixel_mapping;
  const Viewport& v = geom.viewport;
  const float x = v.x * m.pixel_scale_x + (m.pillarbox ? m.pillarbox_offset : 0);
  // The viewport's y counts from the top, OpenGL's from the bottom: in a picture 240 high, y 20
  // and height 100 give 240 - 120 = 120 before scaling.
  const float y = (picture_height() - (v.y + v.height)) * m.pixel_scale_y;
  gl.Viewport(GLint(x), GLint(y), GLsizei(v.width * m.pixel_scale_x), GLsizei(v.height * m.pixel_scale_y));
  set_depth_range();
}

void push_alpha_test() {
  const uint32_t low = rdp.other_mode_low;
  int mode = 0;
  float reference = 0;
  // The mask includes ALPHA_CVG_SELECT, so with that bit set neither case matches and only the
  // coverage test in the default branch can apply.
  switch (low & (ALPHA_CVG_SELECT | 3)) {
    case 0x0001:
      reference = rdp.blend_color[3];
      mode = reference > 0 ? 1 : 2;
      break;
    case 0x0003:
      if (video_config.dithered_alpha_testing) {
        mode = 3;
        break;
      }
      [[fallthrough]];
    default:
      if (low & CVG_X_ALPHA) {
        mode = 1;
        reference = 0.5f;
      }
      break;
  }
  combiner_set_alpha_test(mode, reference);
}

void push_scissor() {
  const PixelMapping& m = pixel_mapping;
  const RdpScissor& s = rdp.scissor;
  const float x = s.ulx * m.pixel_scale_x + (m.pillarbox ? m.pillarbox_offset : 0);
  // Flipped like the viewport: lry 200 in a picture 240 high puts the lower edge at 40.
  const float y = (picture_height() - s.lry) * m.pixel_scale_y;
  gl.Scissor(GLint(x), GLint(y), GLsizei((s.lrx - s.ulx) * m.pixel_scale_x),
             GLsizei((s.lry - s.uly) * m.pixel_scale_y));
  // On from the first box a list sets; only fill rectangles switch it off, and only while they draw.
  gl.Enable(GL_SCISSOR_TEST);
}

void push_textures() {
  combiner_unbind();
  for (uint32_t unit = 0; unit < 2; ++unit) {
    if (glsl_uses_tex[unit]) {
      texcache_update(unit);
      // Cleared only where a unit samples its texture: if neither does, the flags stay up and the
      // load is made once a later combiner needs it.
      geom.dirty &= uint8_t(~GEOM_DIRTY_TEXTURE);
      rdp.dirty &= ~uint32_t(RDP_DIRTY_TMEM | RDP_DIRTY_TILE);
    } else {
      texcache_bind_placeholder(unit);
    }
  }
  combiner_rebind();
}

void push_blending() {
  const uint32_t low = rdp.other_mode_low;
  const bool on = (low & FORCE_BLEND) && !(low & ALPHA_CVG_SELECT) && !(rdp.other_mode_high & (1u << 21));
  if (on) {
    gl.Enable(GL_BLEND);
    // The upper half picks the blend equation: low = 0x0F0A4000 has FORCE_BLEND set and 0x0F0A on
    // top, so the source replaces the picture.
    switch (low >> 16) {
      case 0x0448:
      case 0x055A:
        gl.BlendFunc(GL_ONE, GL_ONE);
        break;
      case 0x0C08:
      case 0x0F0A:
        gl.BlendFunc(GL_ONE, GL_ZERO);
        break;
      case 0x0FA5:
      case 0x5055:
        gl.BlendFunc(GL_ZERO, GL_ONE);
        break;
      default:
        gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
  } else {
    gl.Disable(GL_BLEND);
  }
  // Fill mode overrides the choice above, so a fill colour's alpha blends whatever the render mode
  // says.
  if (rdp_cycle_type() == CYCLE_FILL) {
    gl.Enable(GL_BLEND);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
}

// The dithered alpha test compares with the environment alpha of the draw it applies to: every kind
// of draw hands it over (a rectangle after triangles of another alpha must not keep theirs).
void push_dither_alpha() {
  if (video_config.dithered_alpha_testing && (rdp.other_mode_low & (ALPHA_CVG_SELECT | 3)) == 3)
    combiner_set_dither_alpha(rdp.env_color[3]);
}

bool fog_on() {
  return video_config.enable_fog && (geom.geometry_mode & GEOM_FOG);
}

// A texture unit's coordinate from a vertex's texel coordinate.
float map_s(const CachedTexture& e, const RdpTile* tile, float s) {
  // Example: s = 40 with both scales 1, a tile starting at 8, no offset and scale_s = 1/32 gives
  // 32 / 32 = 1, the texture's right edge. Without a tile the start counts as 0.
  return (s * e.shift_scale_s * geom.texture.scale_s - (tile ? tile->ul_s : 0) + e.offset_s) * e.scale_s;
}
float map_t(const CachedTexture& e, const RdpTile* tile, float t) {
  return (t * e.shift_scale_t * geom.texture.scale_t - (tile ? tile->ul_t : 0) + e.offset_t) * e.scale_t;
}

void fill_vertex(GlVertex& out, const Vertex& p) {
  // Times w, so that the perspective division gives back prim_depth itself.
  const float z = (rdp.other_mode_low & ZSRC_PRIMITIVE) ? rdp.prim_depth * p.w : p.z;
  out.position[0] = p.x, out.position[1] = p.y, out.position[2] = z, out.position[3] = p.w;
  out.color[0] = p.r, out.color[1] = p.g, out.color[2] = p.b, out.color[3] = p.a;
  out.secondary_color[0] = out.secondary_color[1] = out.secondary_color[2] = 0;
  out.secondary_color[3] = 1;
  if (fog_on()) {
    // z / w is held at -1 once z falls below -w, which avoids dividing there. With offset 50 and
    // multiplier 200, z / w = 0.5 gives 150, while -1 gives -150, cut to 0.
    const float f = p.z < -p.w ? float(geom.fog_offset) - float(geom.fog_multiplier)
                               : float(geom.fog_offset) + float(geom.fog_multiplier) * p.z / p.w;
    out.fog = f > 0 ? f : 0;
  }
  const RdpTile* tiles[2] = {geom.texture.tile0, geom.texture.tile1};
  float* coords[2] = {out.texcoord0, out.texcoord1};
  for (int unit = 0; unit < 2; ++unit)
    if (glsl_uses_tex[unit] && texcache_current[unit]) {
      coords[unit][0] = map_s(*texcache_current[unit], tiles[unit], p.s);
      coords[unit][1] = map_t(*texcache_current[unit], tiles[unit], p.t);
    }
}

void rect_projection() {
  // Column by column, as OpenGL reads it. In a picture of 320 x 240 the corner (0, 0) maps to (-1,
  // 1) and (320, 240) to (1, -1), so y grows downwards.
  const float m[16] = {2 / picture_width(), 0, 0, 0, 0, -2 / picture_height(), 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
  combiner_set_projection(m);
}

void rect_viewport() {
  const PixelMapping& m = pixel_mapping;
  const float w = float(fb_width.load()), h = float(fb_height.load());
  if (m.pillarbox)
    gl.Viewport(GLint(m.pillarbox_offset), 0, GLsizei(w * m.pillarbox_scale), GLsizei(h));
  else
    gl.Viewport(0, 0, GLsizei(w), GLsizei(h));
  set_depth_range();
}

// Squeezes a narrow rectangle toward the centre as the widescreen mapping squeezes the 3D picture.
void widescreen(float& x0, float& x1) {
  const float f = pixel_mapping.widescreen_factor;
  const float vw = picture_width();
  // Rectangles at least nine tenths of the picture wide keep their full width. At factor 0.75 and
  // picture width 320, one from 0 to 100 becomes 40 to 115.
  if (f == 1 || !(std::fabs(x1 - x0) < 9 * vw / 10)) return;
  x0 = x0 * f + (1 - f) * vw * 0.5f;
  x1 = x1 * f + (1 - f) * vw * 0.5f;
}

// Undoes what the rectangle draws changed without raising dirty flags; the earlier update has
// cleared those flags, so no later one would push this state by itself.
void rect_restore() {
  vid_set_identity_projection();
  push_culling();
  push_viewport();
}

void set_rect_vertex(GlVertex& v, float x, float y, float z) {
  v.position[0] = x, v.position[1] = y, v.position[2] = z, v.position[3] = 1;
  v.fog = 0;
}

void record(const video_testing::RecordedDraw& d) {
  if (recording_on) recorded.push_back(d);
}

// The texture-rectangle coordinates of one unit: a0, a1 across, b0, b1 down. Unit 1 clamps only a
// rectangle that starts at its texture's first texel.
void texrect_unit(uint32_t unit, const RdpTile* tile, float s0, float t0, float s1, float t1, float out[4]) {
  const CachedTexture& e = *texcache_current[unit];
  const float ul_s = tile ? tile->ul_s : 0, ul_t = tile ? tile->ul_t : 0;
  // s1 and t1 name the last texel, so the far edge lies one beyond: 0 to 31 covers 0 to 32, which
  // is 0 to 1 for a texture 32 wide.
  float a0 = s0 * e.shift_scale_s - ul_s, a1 = (s1 + 1) * e.shift_scale_s - ul_s;
  float b0 = t0 * e.shift_scale_t - ul_t, b1 = (t1 + 1) * e.shift_scale_t - ul_t;
  // A start on a whole number of repeats is moved to 0: with width 32, 64 to 96 becomes 0 to 32.
  // The texels are the same, and the range can now be clamped below. A mirrored texture is left
  // alone, as every second repeat runs backwards.
  if (e.mask_s && e.width && std::fmod(a0, float(e.width)) == 0 && !e.mirror_s) {
    a1 -= a0;
    a0 = 0;
  }
  if (e.mask_t && e.height && std::fmod(b0, float(e.height)) == 0 && !e.mirror_t) {
    b1 -= b0;
    b0 = 0;
  }
  gl.ActiveTexture(GL_TEXTURE0 + unit);
  const bool clamp_s = unit == 0 ? a0 >= 0 : a0 == 0;
  const bool clamp_t = unit == 0 ? b0 >= 0 : b0 == 0;
  // Clamping suits only a range inside the texture. There it keeps linear filtering at the edge
  // from mixing in texels of the opposite side.
  if (clamp_s && a1 <= float(e.width)) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  if (clamp_t && b1 <= float(e.height)) gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  out[0] = a0 * e.scale_s, out[1] = a1 * e.scale_s;
  out[2] = b0 * e.scale_t, out[3] = b1 * e.scale_t;
}

}  // namespace

void vid_update_states() {
  // The dirty flags stay raised, so the state is pushed once OpenGL is there.
  if (!gl_loaded()) return;
  if (geom.dirty & GEOM_DIRTY_GEOMETRY_MODE) {
    push_culling();
    combiner_set_fog_enabled(fog_on() ? 1 : 0);
    geom.dirty &= uint8_t(~GEOM_DIRTY_GEOMETRY_MODE);
  }
  if (geom.geometry_mode & GEOM_ZBUFFER)
    gl.Enable(GL_DEPTH_TEST);
  else
    gl.Disable(GL_DEPTH_TEST);
  const uint32_t low = rdp.other_mode_low;
  if (rdp.dirty & RDP_DIRTY_RENDER_MODE) {
    // GL_ALWAYS instead of disabling the test: OpenGL writes no depth while the test is off, and
    // Z_UPDATE may be set without Z_COMPARE.
    gl.DepthFunc((low & Z_COMPARE) ? GL_LEQUAL : GL_ALWAYS);
    gl.DepthMask((low & Z_UPDATE) ? GL_TRUE : GL_FALSE);
    vid_set_polygon_offset((low & ZMODE_DECAL) == ZMODE_DECAL);
  }
  if (rdp.dirty & (RDP_DIRTY_RENDER_MODE | RDP_DIRTY_ALPHA_COMPARE)) push_alpha_test();
  if (rdp.dirty & RDP_DIRTY_SCISSOR) push_scissor();
  if (geom.dirty & GEOM_DIRTY_VIEWPORT) push_viewport();
  if (rdp.dirty & (RDP_DIRTY_CYCLE_TYPE | RDP_DIRTY_COMBINE)) {
    const uint32_t cycle = rdp_cycle_type();
    // Must come before the colour push below, since it raises RDP_DIRTY_COLORS for the program it
    // activates. Copy and fill cycles use fixed modes in place of rdp.combine.
    combiner_select(cycle == CYCLE_COPY   ? COMBINE_COPY_MODE
                    : cycle == CYCLE_FILL ? COMBINE_FILL_MODE
                                          : rdp.combine);
  }
  if (rdp.dirty & (RDP_DIRTY_COLORS | RDP_DIRTY_FOG_COLOR)) {
    combiner_update_colors();
    rdp.dirty &= ~uint32_t(RDP_DIRTY_FOG_COLOR);
  }
  // A change of the high other-mode word rebinds too: the bind sets the texture's filter from it, and
  // a copy-mode rectangle leaves its texture set to nearest sampling.
  if ((geom.dirty & GEOM_DIRTY_TEXTURE) ||
      (rdp.dirty & (RDP_DIRTY_TMEM | RDP_DIRTY_TILE | RDP_DIRTY_CYCLE_TYPE)))
    push_textures();
  if (rdp.dirty & (RDP_DIRTY_RENDER_MODE | RDP_DIRTY_CYCLE_TYPE)) push_blending();
  rdp.dirty &= RDP_KEPT;
  geom.dirty &= GEOM_KEPT;
}

void vid_add_triangle(const Vertex* vertices, int32_t first, int32_t second, int32_t third) {
  if (rdp.dirty || geom.dirty) {
    // A state change inside a run of triangles (the DKR list's culling per record) must not apply to
    // the triangles already waiting in the batch.
    const bool changes = (rdp.dirty & ~RDP_KEPT) || (geom.dirty & ~GEOM_KEPT);
    if (changes && gl_vertex_count) vid_flush_triangles();
    vid_update_states();
  }
  // Filled after the update, since the texture coordinates depend on glsl_uses_tex and on the
  // cached textures current by then.
  for (int32_t index : {first, second, third}) fill_vertex(gl_vertices[gl_vertex_count++], vertices[index]);
  ++gl_triangle_count;
  if (gl_vertex_count >= GL_BATCH_VERTICES) vid_flush_triangles();
}

void vid_flush_triangles() {
  if (gl_vertex_count == 0) return;
  if (gl_loaded()) {
    push_dither_alpha();
    gl.BindFramebuffer(GL_FRAMEBUFFER, vid_frame_fbo());
    gl.DrawArrays(GL_TRIANGLES, 0, gl_vertex_count);
  }
  // Reset without OpenGL too, or the counts would keep growing.
  gl_vertex_count = 0;
  gl_triangle_count = 0;
}

void vid_draw_line(const Vertex* vertices, int32_t first, int32_t second, float width) {
  if (rdp.dirty || geom.dirty) vid_update_states();
  if (!gl_loaded()) return;
  gl.LineWidth(width * pixel_mapping.pixel_scale_x);
  for (int i = 0; i < 2; ++i) {
    const Vertex& p = vertices[i == 0 ? first : second];
    GlVertex& v = gl_vertices[i];
    // Positions go through as they are, like a triangle's x, y and w; a line takes neither
    // primitive depth nor fog.
    v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z, v.position[3] = p.w;
    v.color[0] = p.r, v.color[1] = p.g, v.color[2] = p.b, v.color[3] = p.a;
    v.secondary_color[0] = v.secondary_color[1] = v.secondary_color[2] = 0;
    v.secondary_color[3] = 1;
    v.fog = 0;
  }
  push_dither_alpha();
  gl.BindFramebuffer(GL_FRAMEBUFFER, vid_frame_fbo());
  gl.DrawArrays(GL_LINES, 0, 2);
}

void vid_draw_fill_rect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const float color[4]) {
  video_testing::RecordedDraw d;
  d.kind = video_testing::RecordedDraw::Fill;
  d.x0 = float(ulx), d.y0 = float(uly), d.x1 = float(lrx), d.y1 = float(lry);
  for (int i = 0; i < 4; ++i) d.color[i] = color[i];
  record(d);
  if (!gl_loaded()) return;
  // Runs before the two switches below, since the push may turn the scissor test and culling on
  // again.
  vid_update_states();
  gl.Disable(GL_SCISSOR_TEST);
  gl.Disable(GL_CULL_FACE);
  rect_projection();
  rect_viewport();
  const float z = (rdp.other_mode_low & ZSRC_PRIMITIVE) ? rdp.prim_depth : 0;
  float x0 = float(ulx), x1 = float(lrx);
  widescreen(x0, x1);
  const float y0 = float(uly), y1 = float(lry);
  // Two triangles sharing the diagonal from the upper right to the lower left. Their winding does
  // not matter with culling off.
  const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 6; ++i) {
    set_rect_vertex(gl_vertices[i], corners[i][0], corners[i][1], z);
    for (int k = 0; k < 4; ++k) gl_vertices[i].color[k] = color[k];
  }
  push_dither_alpha();
  gl.BindFramebuffer(GL_FRAMEBUFFER, vid_frame_fbo());
  gl.DrawArrays(GL_TRIANGLES, 0, 6);
  rect_restore();
  gl.Enable(GL_SCISSOR_TEST);
}

void vid_draw_texture_rect(float ulx, float uly, float lrx, float lry, float s0, float t0, float s1, float t1,
                           bool flip) {
  video_testing::RecordedDraw d;
  d.kind = video_testing::RecordedDraw::Texture;
  d.x0 = ulx, d.y0 = uly, d.x1 = lrx, d.y1 = lry, d.s0 = s0, d.t0 = t0, d.s1 = s1, d.t1 = t1, d.flip = flip;
  d.tile0 = geom.texture.tile0;
  d.tile1 = geom.texture.tile1;
  record(d);
  if (!gl_loaded()) return;
  // The flipped form arrives with its corners already ordered; it is drawn like the plain one.
  const float z = (rdp.other_mode_low & ZSRC_PRIMITIVE) ? rdp.prim_depth : geom.viewport.z_near;
  vid_update_states();
  gl.Disable(GL_CULL_FACE);
  rect_projection();
  rect_viewport();
  // Comes after the recording, which therefore holds the corners as passed in.
  widescreen(ulx, lrx);
  float c0[4] = {s0, s1, t0, t1}, c1[4] = {s0, s1, t0, t1};
  if (glsl_uses_tex[0] && texcache_current[0]) texrect_unit(0, geom.texture.tile0, s0, t0, s1, t1, c0);
  if (glsl_uses_tex[1] && texcache_current[1]) texrect_unit(1, geom.texture.tile1, s0, t0, s1, t1, c1);
  if (rdp_cycle_type() == CYCLE_COPY) {
    gl.ActiveTexture(GL_TEXTURE0);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  const float xs[4] = {ulx, lrx, ulx, lrx}, ys[4] = {uly, uly, lry, lry};
  for (int i = 0; i < 4; ++i) {
    GlVertex& v = gl_vertices[i];
    set_rect_vertex(v, xs[i], ys[i], z);
    v.color[0] = v.color[1] = v.color[2] = 1, v.color[3] = 0;
    v.secondary_color[0] = v.secondary_color[1] = v.secondary_color[2] = v.secondary_color[3] = 1;
    // Strip order is upper left, upper right, lower left, lower right: i = 2 gives across 0 and
    // down 1, hence s0 with t1.
    const int across = i & 1, down = i >> 1;
    v.texcoord0[0] = c0[across], v.texcoord0[1] = c0[2 + down];
    v.texcoord1[0] = c1[across], v.texcoord1[1] = c1[2 + down];
  }
  push_dither_alpha();
  gl.BindFramebuffer(GL_FRAMEBUFFER, vid_frame_fbo());
  gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  rect_restore();
}

void vid_clear_depth() {
  video_testing::RecordedDraw d;
  d.kind = video_testing::RecordedDraw::DepthClear;
  record(d);
  if (!gl_loaded()) return;
  vid_update_states();
  gl.BindFramebuffer(GL_FRAMEBUFFER, vid_frame_fbo());
  // glClear obeys the depth mask, so it is opened for the clear and then set back from Z_UPDATE by
  // hand, as the render-mode flag is already clear.
  gl.DepthMask(GL_TRUE);
  gl.Clear(GL_DEPTH_BUFFER_BIT);
  gl.DepthMask((rdp.other_mode_low & Z_UPDATE) ? GL_TRUE : GL_FALSE);
}

void vid_set_identity_projection() {
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  combiner_set_projection(identity);
}

void vid_set_ortho_projection(float left, float right, float bottom, float top, float near_z, float far_z) {
  // The two values of each pair must differ, as their difference divides. Passing a bottom greater
  // than top, as vid_draw_sprite does, makes y grow downwards.
  const float m[16] = {2 / (right - left),
                       0,
                       0,
                       0,
                       0,
                       2 / (top - bottom),
                       0,
                       0,
                       0,
                       0,
                       -2 / (far_z - near_z),
                       0,
                       -(right + left) / (right - left),
                       -(top + bottom) / (top - bottom),
                       -(far_z + near_z) / (far_z - near_z),
                       1};
  combiner_set_projection(m);
}

void vid_draw_sprite(const Vertex* vertices) {
  vid_set_ortho_projection(0, picture_width(), picture_height(), 0, 0, 32767);
  // The S2DEX lists set no viewport of their own: the sprite maps onto the whole picture.
  if (gl_loaded()) {
    // Pushed first, so that vid_add_triangle finds no viewport change that would replace the one
    // set next.
    if (rdp.dirty || geom.dirty) vid_update_states();
    rect_viewport();
  }
  vid_add_triangle(vertices, 0, 1, 2);
  vid_add_triangle(vertices, 0, 2, 3);
  // Drawn now, while the sprite's projection and viewport are still set.
  vid_flush_triangles();
  vid_set_identity_projection();
  if (gl_loaded()) push_viewport();
}

void vid_set_polygon_offset(bool on) {
  if (!gl_loaded()) return;
  if (on)
    gl.Enable(GL_POLYGON_OFFSET_FILL);
  else
    gl.Disable(GL_POLYGON_OFFSET_FILL);
}

void depth_list_init() {
  // Frees an earlier list, so a repeated call starts empty; older is read before the record goes.
  for (DepthImageRecord* r = depth_list.head; r;) {
    DepthImageRecord* older = r->older;
    delete r;
    r = older;
  }
  depth_list = {};
  depth_current = nullptr;
}

void depth_list_select(uint32_t address) {
  DepthImageRecord* r = depth_list_find(address);
  if (r) {
    // Example, newest first: selecting A in C, B, A makes B the tail with no older record and
    // gives A, C, B.
    if (r != depth_list.head) {
      // Unlink, then put in front.
      if (r == depth_list.tail) depth_list.tail = r->newer;
      if (r->newer) r->newer->older = r->older;
      if (r->older) r->older->newer = r->newer;
      r->newer = nullptr;
      r->older = depth_list.head;
      depth_list.head->newer = r;
      depth_list.head = r;
    }
  } else {
    r = new DepthImageRecord;
    r->address = address;
    r->cleared = 1;
    r->older = depth_list.head;
    if (depth_list.head) depth_list.head->newer = r;
    depth_list.head = r;
    if (!depth_list.tail) depth_list.tail = r;
    ++depth_list.count;
  }
  depth_current = r;
}

// Leaves the order as it is, unlike depth_list_select, and returns null when the list has no
// record of the address.
DepthImageRecord* depth_list_find(uint32_t address) {
  for (DepthImageRecord* r = depth_list.head; r; r = r->older)
    if (r->address == address) return r;
  return nullptr;
}

namespace video_testing {
void set_recording(bool on) {
  recording_on = on;
  if (!on) recorded.clear();
}
bool recording() {
  return recording_on;
}
std::vector<RecordedDraw> take_draws() {
  // The swap hands over the draws and leaves the list empty, with recording still on or off as it
  // was.
  std::vector<RecordedDraw> out;
  out.swap(recorded);
  return out;
}
}  // namespace video_testing
