// The texel readers, the format table and the conversions from texture memory and from RDRAM.
#include <cstring>
#include <vector>

#include "plugins/video/texel.h"
#include "tests/video/rdp_fixture.h"

namespace {

using namespace rdp_test;

struct Rgba {
  uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a);
}
Rgba unpack(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

void palette_entry(uint32_t n, uint16_t v) {
  rdp.tmem[2048 + 8 * n] = uint8_t(v >> 8);
  rdp.tmem[2048 + 8 * n + 1] = uint8_t(v);
}

class Texel : public RdpTest {
 protected:
  // Texel s of row 0 (at offset 0) through the reader the conversion would choose.
  static Rgba read(uint32_t size, uint32_t format, uint32_t s, uint32_t palette = 0, uint32_t odd = 0) {
    return unpack(texel_reader(size, format)(rdp.tmem, TMEM_SIZE - 1, 0, s, odd, palette));
  }
  static void bytes(std::initializer_list<uint8_t> b) {
    std::memset(rdp.tmem, 0, TMEM_PALETTE_OFFSET);
    std::copy(b.begin(), b.end(), rdp.tmem);
  }
  // A texture of `width` × `height` texels as the cache would describe it, unmasked and unclamped,
  // converted into a `gl_width` × `gl_height` image.
  static CachedTexture texture(uint32_t size, uint32_t format, uint32_t width, uint32_t height, uint32_t line,
                               uint32_t gl_width, uint32_t gl_height) {
    CachedTexture t;
    t.size = size;
    t.format = format;
    t.width = t.clamp_width = width;
    t.height = t.clamp_height = height;
    t.line = line;
    t.gl_width = gl_width;
    t.gl_height = gl_height;
    return t;
  }
  static std::vector<Rgba> convert(CachedTexture& t) {
    texcache_convert_tmem(&t);
    return pixels(t);
  }
  static std::vector<Rgba> pixels(const CachedTexture& t) {
    const auto up = fake_gl::take_upload();
    EXPECT_EQ(up.width, t.gl_width);
    EXPECT_EQ(up.height, t.gl_height);
    EXPECT_EQ(t.bytes, t.gl_width * t.gl_height * 4);
    std::vector<Rgba> out(up.pixels.size() / 4);
    std::memcpy(out.data(), up.pixels.data(), up.pixels.size());
    return out;
  }
};

TEST_F(Texel, Readers) {
  palette_entry(53, 0xF801);
  palette_entry(200, 0x07C1);
  struct Case {
    const char* name;
    uint32_t size, format, s, palette;
    std::initializer_list<uint8_t> bytes;
    Rgba want;
  } cases[] = {
      {"RGBA16 red", TEXEL_16BIT, TEXEL_RGBA, 0, 0, {0xF8, 0x01}, {255, 0, 0, 255}},
      {"RGBA16 green", TEXEL_16BIT, TEXEL_RGBA, 1, 0, {0, 0, 0x07, 0xC0}, {0, 255, 0, 0}},
      {"RGBA16 mid", TEXEL_16BIT, TEXEL_RGBA, 0, 0, {0x84, 0x21}, {132, 132, 132, 255}},
      {"IA4 F", TEXEL_4BIT, TEXEL_IA, 0, 0, {0xF0}, {255, 255, 255, 255}},
      {"IA4 E", TEXEL_4BIT, TEXEL_IA, 1, 0, {0x0E}, {255, 255, 255, 0}},
      {"IA4 3", TEXEL_4BIT, TEXEL_IA, 2, 0, {0x00, 0x30}, {36, 36, 36, 255}},
      {"I4", TEXEL_4BIT, TEXEL_I, 1, 0, {0x05}, {85, 85, 85, 85}},
      {"IA8", TEXEL_8BIT, TEXEL_IA, 1, 0, {0, 0x3C}, {51, 51, 51, 204}},
      {"I8", TEXEL_8BIT, TEXEL_I, 2, 0, {0, 0, 0x7A}, {0x7A, 0x7A, 0x7A, 0x7A}},
      {"IA16", TEXEL_16BIT, TEXEL_IA, 1, 0, {0, 0, 0x12, 0x34}, {0x12, 0x12, 0x12, 0x34}},
      {"RGBA32", TEXEL_32BIT, TEXEL_RGBA, 1, 0, {0, 0, 0, 0, 1, 2, 3, 4}, {1, 2, 3, 4}},
      {"CI4 palette 3 index 5", TEXEL_4BIT, TEXEL_CI, 1, 3, {0x05}, {255, 0, 0, 255}},
      {"RGBA4 reads as CI4", TEXEL_4BIT, TEXEL_RGBA, 0, 3, {0x50}, {255, 0, 0, 255}},
      {"CI8", TEXEL_8BIT, TEXEL_CI, 0, 0, {200}, {0, 255, 0, 255}},
      {"RGBA8 reads as CI8", TEXEL_8BIT, TEXEL_RGBA, 0, 0, {200}, {0, 255, 0, 255}},
      {"YUV16", TEXEL_16BIT, TEXEL_YUV, 0, 0, {0xFF, 0xFF}, {0, 0, 0, 0}},
      {"CI16", TEXEL_16BIT, TEXEL_CI, 0, 0, {0xFF, 0xFF}, {0, 0, 0, 0}},
      {"I16", TEXEL_16BIT, TEXEL_I, 0, 0, {0xFF, 0xFF}, {0, 0, 0, 0}},
      {"IA32", TEXEL_32BIT, TEXEL_IA, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0}},
      {"YUV4", TEXEL_4BIT, TEXEL_YUV, 0, 0, {0xFF}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    bytes(c.bytes);
    EXPECT_EQ(read(c.size, c.format, c.s, c.palette), c.want) << c.name;
  }
  // Formats 5-7 of every size read as transparent black, with their size's RGBA limits.
  bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  for (uint32_t size = 0; size < 4; ++size)
    for (uint32_t format = 5; format < 8; ++format) {
      EXPECT_EQ(read(size, format, 0), (Rgba{0, 0, 0, 0})) << size << " " << format;
      EXPECT_EQ(texel_format(size, format).max_texels, texel_format(size, TEXEL_RGBA).max_texels);
      EXPECT_EQ(texel_format(size, format).line_shift, texel_format(size, TEXEL_RGBA).line_shift);
    }
  EXPECT_EQ(texel_format(TEXEL_8BIT, TEXEL_YUV).line_shift, 0u);
  EXPECT_EQ(texel_format(TEXEL_4BIT, TEXEL_I).max_texels, 8192u);
}

TEST_F(Texel, IntensityAlphaPalette) {
  palette_entry(0, 0x80FF);
  palette_entry(16 * 2 + 1, 0x80FF);
  rdp_set_tlut_type(3);
  bytes({0x21, 0x00});
  EXPECT_EQ(read(TEXEL_4BIT, TEXEL_CI, 1, 2), (Rgba{0x80, 0x80, 0x80, 0xFF}));
  EXPECT_EQ(read(TEXEL_8BIT, TEXEL_CI, 1), (Rgba{0x80, 0x80, 0x80, 0xFF}));
  EXPECT_EQ(read(TEXEL_16BIT, TEXEL_CI, 0), (Rgba{0x80, 0x80, 0x80, 0xFF}));  // entry 0x21: none set
  rdp_set_tlut_type(2);
  EXPECT_EQ(read(TEXEL_4BIT, TEXEL_CI, 1, 2),
            unpack(texel_rgba16(rdp.tmem + 2048 + 8 * 33, ~0u, 0, 0, 0, 0)));
}

TEST_F(Texel, OddRowsAreExchangedBack) {
  // An 8 × 4 RGBA16 texture and a 4 × 4 RGBA32 one through load block (odd lines exchanged) and back.
  const uint32_t image = 0x300000;
  struct Case {
    uint32_t size, width, line, dxt;
  } cases[] = {{TEXEL_16BIT, 8, 2, 1024}, {TEXEL_32BIT, 4, 1, 1024}, {TEXEL_16BIT, 16, 4, 512}};
  for (const Case& c : cases) {
    const uint32_t bpr = (c.width << c.size) >> 1;
    for (uint32_t i = 0; i < bpr * 4; ++i) frh::rdram_w8(image + i, uint8_t(i * 3 + 1));
    run({texture_image(TEXEL_RGBA, c.size, c.width, image), set_tile(7, TEXEL_RGBA, c.size, 0, 0),
         tile_op(0xF3, 7, 0, 0, c.width * 4 - 1, c.dxt)});
    CachedTexture t = texture(c.size, TEXEL_RGBA, c.width, 4, c.line, c.width, 4);
    const auto out = convert(t);
    ASSERT_EQ(out.size(), c.width * 4);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < c.width; ++x) {
        uint8_t src[4];
        rdram_read_bytes(src, image + y * bpr + x * (c.size == TEXEL_32BIT ? 4 : 2), 4);
        const Rgba want = c.size == TEXEL_32BIT ? Rgba{src[0], src[1], src[2], src[3]}
                                                : unpack(texel_rgba16(src, ~0u, 0, 0, 0, 0));
        ASSERT_EQ(out[y * c.width + x], want) << c.size << " " << x << "," << y;
      }
  }
}

TEST_F(Texel, ClampAndMirror) {
  for (uint32_t i = 0; i < 64; ++i) rdp.tmem[i] = uint8_t(i);
  // A clamped 24-texel texture in a 32-wide image repeats texel 23, with and without a mask.
  for (uint32_t mask : {0u, 5u}) {
    CachedTexture t = texture(TEXEL_8BIT, TEXEL_I, 24, 1, 4, 32, 1);
    t.clamp_s = 1;
    t.mask_s = mask;
    const auto out = convert(t);
    for (uint32_t j = 0; j < 32; ++j) EXPECT_EQ(out[j].r, std::min(j, 23u)) << mask << " " << j;
  }
  // Mirrored with mask 4: 0..15, then 15..0.
  CachedTexture t = texture(TEXEL_8BIT, TEXEL_I, 16, 1, 2, 32, 1);
  t.mask_s = 4;
  t.mirror_s = 1;
  auto out = convert(t);
  for (uint32_t j = 0; j < 32; ++j) EXPECT_EQ(out[j].r, j < 16 ? j : 31 - j) << j;
  // Masked without mirror: repeats every 8 up to the width, then clamps at its last texel.
  t = texture(TEXEL_8BIT, TEXEL_I, 16, 1, 2, 32, 1);
  t.mask_s = 3;
  out = convert(t);
  for (uint32_t j = 0; j < 32; ++j) EXPECT_EQ(out[j].r, j < 16 ? j & 7 : 7) << j;
  // T clamps the same way: rows past the height repeat the last.
  t = texture(TEXEL_8BIT, TEXEL_I, 8, 3, 1, 8, 8);
  t.clamp_t = 1;
  out = convert(t);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(out[i * 8].r, std::min(i, 2u) * 8 + (std::min(i, 2u) & 1 ? 4 : 0));
}

TEST_F(Texel, TextureMemoryWraps) {
  for (uint32_t i = 0; i < TMEM_SIZE; ++i) rdp.tmem[i] = uint8_t(i ^ (i >> 8));
  // Past 4096 bytes from its start, a texture is read from offset 0.
  CachedTexture t = texture(TEXEL_8BIT, TEXEL_I, 16, 16, 2, 16, 16);
  t.tmem = 500;
  auto out = convert(t);
  EXPECT_EQ(t.tmem, 0u);
  EXPECT_EQ(out[0].r, rdp.tmem[0]);
  EXPECT_EQ(out[2 * 16 + 3].r, rdp.tmem[2 * 16 + 3]);
  // A tall texture with a long line fits by its texels but not by its rows: the rows wrap.
  t = texture(TEXEL_8BIT, TEXEL_I, 8, 64, 16, 8, 64);
  out = convert(t);
  EXPECT_EQ(t.tmem, 0u);
  for (uint32_t j = 0; j < 8; ++j) {
    EXPECT_EQ(out[40 * 8 + j].r, rdp.tmem[(40 * 128) % 4096 + j]) << j;
    EXPECT_EQ(out[33 * 8 + j].r, rdp.tmem[(33 * 128) % 4096 + (j ^ 4)]) << j;
  }
  // A 32-bit texture's doubled stride wraps the same way.
  t = texture(TEXEL_32BIT, TEXEL_RGBA, 2, 40, 8, 2, 40);
  out = convert(t);
  const uint32_t at = (38 * 128) % 4096;
  EXPECT_EQ(out[38 * 2 + 1], (Rgba{rdp.tmem[at + 4], rdp.tmem[at + 5], rdp.tmem[at + 6], rdp.tmem[at + 7]}));
}

TEST_F(Texel, LargeTextureConvertsCompletely) {
  for (uint32_t i = 0; i < TMEM_SIZE; ++i) rdp.tmem[i] = uint8_t(i * 5);
  CachedTexture t = texture(TEXEL_4BIT, TEXEL_I, 512, 256, 32, 512, 256);
  const auto out = convert(t);
  ASSERT_EQ(out.size(), 131072u);
  // Row 255 (odd) starts at 255 × 256 bytes, wrapped.
  const uint32_t row = (255 * 256) % 4096;
  const uint8_t b = rdp.tmem[row + ((511 >> 1) ^ 4)];
  EXPECT_EQ(out[255 * 512 + 511].r, (b & 0xF) * 17);
}

TEST_F(Texel, BackgroundImages) {
  const uint32_t image = 0x340001;  // not word-aligned
  for (uint32_t i = 0; i < 6; ++i) frh::rdram_w8(image + i, uint8_t(10 + i));
  // A 3 × 2 I8 image in a 4 × 4 texture: the last row and column repeat.
  CachedTexture t = texture(0, 0, 3, 2, 0, 4, 4);
  texcache_convert_background(&t, {image, 3, 2, TEXEL_I, TEXEL_8BIT, 0});
  auto out = pixels(t);
  for (uint32_t i = 0; i < 4; ++i)
    for (uint32_t j = 0; j < 4; ++j)
      EXPECT_EQ(out[i * 4 + j].r, 10 + std::min(i, 1u) * 3 + std::min(j, 2u)) << i << "," << j;

  // An odd-width CI4 image: a row is (3 << 0) >> 1 bytes, and its last texel comes from the byte after.
  palette_entry(16 + 0xA, 0xF801);
  palette_entry(16 + 0xB, 0x07C1);
  frh::rdram_w8(image, 0xAB);
  frh::rdram_w8(image + 1, 0xAB);
  t = texture(0, 0, 3, 1, 0, 4, 1);
  texcache_convert_background(&t, {image, 3, 1, TEXEL_CI, TEXEL_4BIT, 1});
  out = pixels(t);
  EXPECT_EQ(out[0], (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(out[1], (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(out[2], (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(out[3], out[2]);

  // One that ends past RDRAM reads zeros there.
  for (uint32_t i = 0; i < 4; ++i) frh::rdram_w8(0x7FFFFC + i, uint8_t(0x80 + i));
  t = texture(0, 0, 8, 2, 0, 8, 2);
  texcache_convert_background(&t, {0x7FFFFC, 8, 2, TEXEL_I, TEXEL_8BIT, 0});
  out = pixels(t);
  for (uint32_t j = 0; j < 8; ++j) {
    EXPECT_EQ(out[j].r, j < 4 ? 0x80 + j : 0u) << j;
    EXPECT_EQ(out[8 + j].r, 0u) << j;
  }
  // A huge image far past RDRAM, and an empty one: transparent black, nothing read.
  t = texture(0, 0, 4, 4, 0, 4, 4);
  texcache_convert_background(&t, {0x7FFFF0, 0xFFFF, 0xFFFF, TEXEL_RGBA, TEXEL_32BIT, 0});
  out = pixels(t);
  EXPECT_EQ(out[15], (Rgba{0, 0, 0, 0}));
  texcache_convert_background(&t, {0, 0, 5, TEXEL_I, TEXEL_8BIT, 0});
  EXPECT_EQ(pixels(t)[0], (Rgba{0, 0, 0, 0}));
}

}  // namespace
