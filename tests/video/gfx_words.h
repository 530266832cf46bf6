#pragma once
// Display-list words of the F3DEX2 family and of the RDP, for the tests and the benchmark that draw
// whole frames: each helper returns one 64-bit command as its two words. Coordinates are console
// pixels; the helpers apply the fixed-point forms.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tests/support/fake_rsp_host.h"

namespace gfx {

namespace frh = fake_rsp_host;

struct Word {
  uint32_t w0, w1;
};

inline void w16(uint32_t address, uint16_t value) {
  frh::rdram_w16(address, int16_t(value));
}

inline uint32_t q2(float v) {
  return uint32_t(std::lround(v * 4)) & 0xFFF;
}

// RDP commands.
inline Word other_modes(uint32_t high, uint32_t low) {
  return {0xEF000000 | (high & 0xFFFFFF), low};
}
inline Word fill_color(uint16_t c5551) {
  return {0xF7000000, uint32_t(c5551) << 16 | c5551};
}
// Lower right inclusive in fill mode, exclusive in one-cycle mode (as the console takes them).
inline Word fill_rect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry) {
  return {0xF6000000 | lrx << 14 | lry << 2, ulx << 14 | uly << 2};
}
inline Word scissor(float ulx, float uly, float lrx, float lry) {
  return {0xED000000 | q2(ulx) << 12 | q2(uly), q2(lrx) << 12 | q2(lry)};
}
inline Word color_image(uint32_t address, uint32_t width = 320) {
  return {0xFF000000 | 0u << 21 | 2u << 19 | (width - 1), address};
}
inline Word depth_image(uint32_t address) {
  return {0xFE000000, address};
}
inline Word blend_color(uint32_t rgba) {
  return {0xF9000000, rgba};
}
inline Word fog_color(uint32_t rgba) {
  return {0xF8000000, rgba};
}
inline Word prim_color(uint32_t rgba) {
  return {0xFA000000, rgba};
}
inline Word env_color(uint32_t rgba) {
  return {0xFB000000, rgba};
}
// One combine mode for both cycles: colour (a - b) x c + d, alpha (a - b) x c + d, in the console's
// source codes.
inline Word combine(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t aa, uint32_t ab, uint32_t ac,
                    uint32_t ad) {
  const uint64_t mux = uint64_t(a) << 52 | uint64_t(c) << 47 | uint64_t(aa) << 44 | uint64_t(ac) << 41 |
                       uint64_t(a) << 37 | uint64_t(c) << 32 | uint64_t(b) << 28 | uint64_t(b) << 24 |
                       uint64_t(aa) << 21 | uint64_t(ac) << 18 | uint64_t(d) << 15 | uint64_t(ab) << 12 |
                       uint64_t(ad) << 9 | uint64_t(d) << 6 | uint64_t(ab) << 3 | uint64_t(ad);
  return {0xFC000000 | uint32_t(mux >> 32 & 0xFFFFFF), uint32_t(mux)};
}
// A combine mode whose two cycles differ: each cycle's colour a, b, c, d and alpha a, b, c, d.
struct Cycle {
  uint32_t a, b, c, d, aa, ab, ac, ad;
};
inline Word combine2(const Cycle& one, const Cycle& two) {
  const uint64_t mux =
      uint64_t(one.a) << 52 | uint64_t(one.c) << 47 | uint64_t(one.aa) << 44 | uint64_t(one.ac) << 41 |
      uint64_t(two.a) << 37 | uint64_t(two.c) << 32 | uint64_t(one.b) << 28 | uint64_t(two.b) << 24 |
      uint64_t(two.aa) << 21 | uint64_t(two.ac) << 18 | uint64_t(one.d) << 15 | uint64_t(one.ab) << 12 |
      uint64_t(one.ad) << 9 | uint64_t(two.d) << 6 | uint64_t(two.ab) << 3 | uint64_t(two.ad);
  return {0xFC000000 | uint32_t(mux >> 32 & 0xFFFFFF), uint32_t(mux)};
}
// Shade colour and alpha; texel 0 colour and alpha; texel 0 times shade.
inline Word combine_shade() {
  return combine(15, 15, 31, 4, 7, 7, 7, 4);
}
inline Word combine_texel0() {
  return combine(15, 15, 31, 1, 7, 7, 7, 1);
}
inline Word set_texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t address) {
  return {0xFD000000 | format << 21 | size << 19 | (width - 1), address};
}
inline Word set_tile(uint32_t tile, uint32_t format, uint32_t size, uint32_t line, uint32_t tmem,
                     uint32_t palette = 0) {
  return {0xF5000000 | format << 21 | size << 19 | line << 9 | tmem, tile << 24 | palette << 20};
}
inline Word load_block(uint32_t tile, uint32_t texels, uint32_t dxt) {
  return {0xF3000000, tile << 24 | (texels - 1) << 12 | dxt};
}
inline Word load_tlut(uint32_t tile, uint32_t colours) {
  return {0xF0000000, tile << 24 | ((colours - 1) << 2) << 12};
}
inline Word tile_size(uint32_t tile, uint32_t width, uint32_t height) {
  return {0xF2000000, tile << 24 | ((width - 1) << 2) << 12 | ((height - 1) << 2)};
}
// The rectangle and its two following words (F3DEX2's RDP halves).
struct TexRect {
  Word rect, st, steps;
};
inline TexRect texture_rect(float ulx, float uly, float lrx, float lry, uint32_t tile, float s, float t,
                            float dsdx, float dtdy) {
  auto fixed = [](float v, float scale) { return uint32_t(uint16_t(int16_t(std::lround(v * scale)))); };
  return {{0xE4000000 | q2(lrx) << 12 | q2(lry), tile << 24 | q2(ulx) << 12 | q2(uly)},
          {0xE1000000, fixed(s, 32) << 16 | fixed(t, 32)},
          {0xF1000000, fixed(dsdx, 1024) << 16 | fixed(dtdy, 1024)}};
}

// F3DEX2 commands.
inline Word geometry_mode(uint32_t bits) {
  return {0xD9000000, bits};  // clears every bit, then sets these
}
inline Word matrix(uint32_t address, bool projection) {
  // Load, no push (the push bit is inverted in this form).
  return {0xDA380000 | (projection ? 4u : 0u) | 2u | 1u, address};
}
inline Word viewport(uint32_t address) {
  return {0xDC080008, address};
}
inline Word vertices(uint32_t address, uint32_t first, uint32_t count) {
  return {0x01000000 | count << 12 | (first + count) << 1, address};
}
inline Word triangle(uint32_t a, uint32_t b, uint32_t c) {
  return {0x05000000 | a << 17 | b << 9 | c << 1, 0};
}
// The line of the F3DEX2 line microcode: vertices a and b, width byte (0: the thinnest).
inline Word line(uint32_t a, uint32_t b, uint32_t width) {
  return {0x08000000 | a << 17 | b << 9 | width, 0};
}
inline Word triangles(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  return {0x06000000 | a << 17 | b << 9 | c << 1, d << 17 | e << 9 | f << 1};
}
inline Word texture(float scale_s, float scale_t, uint32_t tile, bool on) {
  const auto fixed = [](float v) { return uint32_t(std::min<long>(std::lround(v * 65536), 0xFFFF)); };
  return {0xD7000000 | tile << 8 | (on ? 2u : 0u), fixed(scale_s) << 16 | fixed(scale_t)};
}
inline Word pipe_sync() {
  return {0xE7000000, 0};
}
inline Word end() {
  return {0xDF000000, 0};
}

// Data blocks.
// A console matrix whose element k (row-major, row vectors) is values[k].
inline void write_matrix(uint32_t address, const float (&values)[16]) {
  for (int k = 0; k < 16; ++k) {
    const auto fixed = int32_t(std::lround(double(values[k]) * 65536.0));
    w16(address + 2 * k, uint16_t(fixed >> 16));
    w16(address + 32 + 2 * k, uint16_t(fixed & 0xFFFF));
  }
}
// The projection that maps console pixels (x right, y down, z toward the viewer up to 1000) to clip
// space of a width x height picture.
inline void write_pixel_projection(uint32_t address, float width = 320, float height = 240) {
  const float m[16] = {2 / width, 0, 0, 0, 0, -2 / height, 0, 0, 0, 0, -1.0f / 1000, 0, -1, 1, 0, 1};
  write_matrix(address, m);
}
inline void write_identity(uint32_t address) {
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  write_matrix(address, m);
}
// The full-picture viewport record.
inline void write_viewport(uint32_t address, float width = 320, float height = 240) {
  const int16_t v[8] = {int16_t(width * 2), int16_t(height * 2), 511, 0,
                        int16_t(width * 2), int16_t(height * 2), 511, 0};
  for (int i = 0; i < 8; ++i) w16(address + 2 * uint32_t(i), uint16_t(v[i]));
}
struct Vtx {
  int16_t x, y, z;
  int16_t s, t;  // texels
  uint32_t rgba;
};
inline void write_vertex(uint32_t address, const Vtx& v) {
  w16(address, uint16_t(v.x));
  w16(address + 2, uint16_t(v.y));
  w16(address + 4, uint16_t(v.z));
  w16(address + 6, 0);
  w16(address + 8, uint16_t(v.s * 32));
  w16(address + 10, uint16_t(v.t * 32));
  frh::rdram_w32(address + 12, v.rgba);
}

// Writes commands one after another from an address.
struct Writer {
  uint32_t at;
  explicit Writer(uint32_t address) : at(address) {}
  Writer& operator<<(const Word& w) {
    frh::rdram_w32(at, w.w0);
    frh::rdram_w32(at + 4, w.w1);
    at += 8;
    return *this;
  }
  Writer& operator<<(const TexRect& r) { return *this << r.rect << r.st << r.steps; }
};

}  // namespace gfx
