// The texture cache over the do-nothing GL: sizing, identity, eviction, the filtered uploads through
// the real scalers and the bind rules.
#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/video/gbi_crc.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/texcache.h"
#include "tests/video/rdp_fixture.h"

namespace {

using namespace rdp_test;

struct TileSpec {
  uint32_t format = TEXEL_RGBA, size = TEXEL_16BIT, line = 8, tmem = 0, palette = 0;
  uint32_t cm_s = 0, mask_s = 0, cm_t = 0, mask_t = 0;
  uint32_t uls = 0, ult = 0, lrs = 15, lrt = 15;  // texels, inclusive
};

class Texcache : public RdpTest {
 protected:
  void SetUp() override {
    RdpTest::SetUp();
    point_units();
    texcache_init();
    fake_gl::take_upload();
  }
  void TearDown() override {
    texcache_destroy();
    RdpTest::TearDown();
  }
  static void point_units() {
    geom.texture.tile0 = &rdp.tiles[0];
    geom.texture.tile1 = &rdp.tiles[1];
  }
  static void tile(uint32_t n, const TileSpec& s) {
    rdp_set_tile(n, s.format, s.size, s.line, s.tmem, s.palette, s.cm_t, s.mask_t, 0, s.cm_s, s.mask_s, 0);
    rdp_set_tile_size(n, s.uls << 2, s.ult << 2, s.lrs << 2, s.lrt << 2);
  }
  static CachedTexture* update(uint32_t unit = 0) {
    texcache_update(unit);
    return texcache_current[unit];
  }
  // The cache's records, newest first.
  static std::vector<CachedTexture*> list() {
    std::vector<CachedTexture*> out;
    for (CachedTexture* t = texcache_newest; t; t = t->older) out.push_back(t);
    return out;
  }
  static bool cached(const CachedTexture* t) {
    const auto l = list();
    return std::find(l.begin(), l.end(), t) != l.end();
  }
  // Re-creates the cache, as the render thread does after the settings dialog.
  static void recreate(int32_t filter, int32_t scale) {
    video_config.texture_filter = filter;
    video_config.filter_scale = scale;
    texcache_destroy();
    texcache_init();
    fake_gl::take_upload();
  }
  // The last value set for a texture parameter.
  static double parameter(GLenum name) {
    double v = -1;
    for (const auto& c : fake_gl::calls("glTexParameteri"))
      if (c.args[1] == name) v = c.args[2];
    return v;
  }
};

// The identity checksum, taken eight bytes at a time, against the CRC bit by bit, at every length
// and alignment of a short run.
TEST(TexcacheChecksum, EqualsTheBitwiseCrc) {
  std::vector<uint8_t> bytes(96);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 89 + 7);
  for (uint32_t seed : {0xFFFFFFFFu, 0x12345678u})
    for (uint32_t start = 0; start < 8; ++start)
      for (uint32_t length = 1; start + length <= bytes.size(); ++length) {
        uint32_t h = seed;
        for (uint32_t i = 0; i < length; ++i) {
          h ^= bytes[start + i];
          for (int k = 0; k < 8; ++k) h = (h & 1) ? (h >> 1) ^ 0xEDB88320u : h >> 1;
        }
        ASSERT_EQ(crc32_update(seed, bytes.data() + start, length), h ^ seed) << start << " " << length;
      }
  EXPECT_EQ(crc32_update(0xFFFFFFFF, bytes.data(), 0), 0u);
}

TEST_F(Texcache, SizingFromMasksTileLoadAndLine) {
  struct Case {
    const char* what;
    TileSpec spec;
    uint32_t width, height, gl_width, gl_height, mask_s_after, cm_s_after;
  } const cases[] = {
      // Masks of 32 x 32 (1024 texels, within the 2048 of 16-bit RGBA) win over a 16 x 16 tile.
      {"masks 5", {.mask_s = 5, .mask_t = 5}, 32, 32, 32, 32, 5, 0},
      // No mask: the tile clamps (set tile's rule).
      {"no masks, 16 x 16 tile", {}, 16, 16, 16, 16, 0, 2},
      // 64 x 64 masks hold more than texture memory: the tile decides and the masks shrink to it.
      {"masks 6, 32 x 32 tile", {.mask_s = 6, .mask_t = 6, .lrs = 31, .lrt = 31}, 32, 32, 32, 32, 5, 0},
      // A clamp extent over 256 drops the clamp in the tile itself.
      {"clamped 300 wide",
       {.format = TEXEL_I, .size = TEXEL_8BIT, .line = 38, .cm_s = 2, .lrs = 299, .lrt = 7},
       300, 8, 512, 8, 0, 0},
      {"clamped 200 wide keeps it",
       {.format = TEXEL_I, .size = TEXEL_8BIT, .line = 25, .cm_s = 2, .lrs = 199, .lrt = 7},
       200, 8, 256, 8, 0, 2},
      // A mirrored axis is converted at twice its mask.
      {"mirrored mask 4", {.cm_s = 1, .mask_s = 4, .lrs = 15}, 16, 16, 32, 16, 4, 1},
      // Too big for texture memory, loaded by block: rows of the line, as many as fit.
      // Clamped to the tile: the image covers the whole tile.
      {"from the line", {.line = 16, .lrs = 63, .lrt = 63}, 64, 32, 64, 64, 0, 2},
      // Lower-right before upper-left in both axes: 1 x 1 "fits", and the wrapped extents are cut.
      {"inverted tile", {.uls = 5, .ult = 5, .lrs = 3, .lrt = 3}, 4096, 16, 4096, 16, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rdp_reset();
    recreate(FILTER_NONE, 4);
    rdp.loaded_by_tile = 0;
    tile(0, c.spec);
    const CachedTexture* t = update();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, c.width);
    EXPECT_EQ(t->height, c.height);
    EXPECT_EQ(t->gl_width, c.gl_width);
    EXPECT_EQ(t->gl_height, c.gl_height);
    EXPECT_EQ(rdp.tiles[0].mask_s, c.mask_s_after);
    EXPECT_EQ(t->mask_s, c.mask_s_after);
    EXPECT_EQ(rdp.tiles[0].cm_s, c.cm_s_after);
    EXPECT_EQ(t->clamp_s, c.cm_s_after >> 1);
    EXPECT_FLOAT_EQ(t->scale_s, 1.0f / float(c.gl_width));
    EXPECT_EQ(t->bytes, c.gl_width * c.gl_height * 4);
    const auto up = fake_gl::take_upload();
    EXPECT_EQ(up.width, c.gl_width);
    EXPECT_EQ(up.height, c.gl_height);
  }
}

TEST_F(Texcache, TextureRectangleSizingUntilTheNextLoad) {
  rdp_set_texture_image(TEXEL_RGBA, TEXEL_16BIT, 64, 0x1000);
  tile(7, {.line = 16});
  rdp_load_tile(7, 0, 0, 31 << 2, 31 << 2);  // a 32 x 32 load
  tile(0, {.line = 16, .lrs = 63, .lrt = 63});  // 4096 texels: more than texture memory holds
  CachedTexture* t = update();
  EXPECT_EQ(t->width, 32u);
  EXPECT_EQ(t->height, 32u);

  // A 32 x 16 rectangle: 64 x 16 tile texels fit, so the width stays the tile's and the height is
  // the rectangle's.
  rdp_texture_rect(0, 0, 32, 16, 0, 0, 0, 1, 1);
  EXPECT_EQ(rdp.texture_mode, uint32_t(TEXMODE_TEXRECT));
  t = update();
  EXPECT_EQ(t->width, 64u);
  EXPECT_EQ(t->height, 16u);

  rdp_load_tile(7, 0, 0, 31 << 2, 31 << 2);
  t = update();
  EXPECT_EQ(t->width, 32u);
  EXPECT_EQ(t->height, 32u);
}

TEST_F(Texcache, ShiftScalesAndOffsets) {
  rdp_set_tile(0, TEXEL_RGBA, TEXEL_16BIT, 8, 0, 0, 0, 0, 12, 0, 0, 3);
  rdp_set_tile_size(0, 0, 0, 15 << 2, 15 << 2);
  const CachedTexture* t = update();
  EXPECT_FLOAT_EQ(t->shift_scale_s, 1.0f / 8);
  EXPECT_FLOAT_EQ(t->shift_scale_t, 16.0f);
  EXPECT_FLOAT_EQ(t->offset_s, 0.5f);
  recreate(FILTER_2XSAI, 4);
  t = update();
  EXPECT_FLOAT_EQ(t->offset_s, 0.25f);
  EXPECT_FLOAT_EQ(t->offset_t, 0.25f);
}

TEST_F(Texcache, IdentityOfPalettesAddressesAndLongStrides) {
  // CI4, 16 x 16 texels with one pattern at word 0 and at word 64.
  for (uint32_t i = 0; i < 128; ++i) rdp.tmem[i] = rdp.tmem[512 + i] = uint8_t(i * 7);
  rdp.palette_crc[0] = 0x11111111;
  rdp.palette_crc[1] = 0x22222222;
  tile(0, {.format = TEXEL_CI, .size = TEXEL_4BIT, .line = 1, .palette = 0});
  CachedTexture* a = update();
  tile(0, {.format = TEXEL_CI, .size = TEXEL_4BIT, .line = 1, .palette = 1});
  CachedTexture* b = update();
  EXPECT_NE(a, b) << "other palette, other texture";
  EXPECT_NE(a->crc, b->crc);
  fake_gl::take_uploads();
  tile(0, {.format = TEXEL_CI, .size = TEXEL_4BIT, .line = 1, .tmem = 64, .palette = 0});
  EXPECT_EQ(update(), a) << "same texels and palette elsewhere in texture memory";
  EXPECT_TRUE(fake_gl::take_uploads().empty());
  EXPECT_EQ(list().size(), 3u);

  // Rows 4088 bytes apart: from the third row on they wrap to the start of texture memory.
  std::memset(rdp.tmem, 0, TMEM_SIZE);
  tile(0, {.format = TEXEL_I, .size = TEXEL_8BIT, .line = 511, .lrs = 7, .lrt = 7});
  CachedTexture* before = update();
  EXPECT_EQ(update(), before);
  rdp.tmem[8176 - 4096] = 1;  // the third row's first byte, wrapped
  CachedTexture* after = update();
  EXPECT_NE(after, before);
  EXPECT_NE(after->crc, before->crc);
}

TEST_F(Texcache, EvictionOldestFirstNeverCurrentOrPlaceholder) {
  // 16 x 16 RGBA16 textures of 1 KiB each; room for two besides the placeholder.
  video_config.texture_cache_size = 64 + 2 * 1024;
  auto make = [&](uint8_t mark, uint32_t unit = 0) {
    rdp.tmem[0] = mark;
    tile(unit, {});
    return update(unit);
  };
  CachedTexture* a = make(1);
  CachedTexture* b = make(2);
  CachedTexture* c = make(3);  // 64 + 2048 is not over the budget yet
  EXPECT_EQ(list(), (std::vector<CachedTexture*>{c, b, a, texcache_placeholder}));
  EXPECT_EQ(texcache_bytes, 64u + 3 * 1024);
  EXPECT_EQ(make(1), a) << "a hit";
  EXPECT_EQ(list().front(), a) << "a bound texture is the newest";
  CachedTexture* d = make(4);
  EXPECT_EQ(list(), (std::vector<CachedTexture*>{d, a, c, texcache_placeholder})) << "b was the oldest";
  const auto deleted = fake_gl::calls("glDeleteTextures");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(texcache_bytes, 64u + 3 * 1024);

  // Budget 0: every miss evicts all it may, but the textures current on both units and the
  // placeholder stay; the one on unit 1 survives a miss on unit 0.
  video_config.texture_cache_size = 0;
  CachedTexture* on1 = make(5, 1);
  CachedTexture* on0 = make(6, 0);
  EXPECT_TRUE(cached(on1));
  EXPECT_EQ(texcache_current[1], on1);
  CachedTexture* next0 = make(7, 0);  // on0 was still current on unit 0 when next0 was made
  EXPECT_EQ(list(), (std::vector<CachedTexture*>{next0, on0, on1, texcache_placeholder}));
  CachedTexture* last0 = make(8, 0);
  EXPECT_EQ(list(), (std::vector<CachedTexture*>{last0, next0, on1, texcache_placeholder}));
  EXPECT_EQ(texcache_current[1], on1);
  EXPECT_EQ(texcache_bytes, 64u + 3 * 1024);
}

TEST_F(Texcache, FilteredUploadsThroughTheScalers) {
  // 8 x 8 texels of one opaque red: every scaler writes every target pixel that same red.
  for (uint32_t i = 0; i < 128; i += 2) rdp.tmem[i] = 0xF8, rdp.tmem[i + 1] = 0x01;
  struct Case {
    int32_t filter, scale;
    uint32_t factor;
  } const cases[] = {
      {FILTER_NONE, 4, 1}, {FILTER_2XSAI, 4, 2}, {FILTER_XBRZ, 2, 2}, {FILTER_XBRZ, 3, 3}, {FILTER_XBRZ, 4, 4},
      {FILTER_XBRZ, 5, 5}, {FILTER_XBRZ, 6, 6}, {FILTER_XBRZ, 7, 1}, {FILTER_XBRZ, 1, 1}, {FILTER_HQX, 2, 2},
      {FILTER_HQX, 3, 3},  {FILTER_HQX, 4, 4},  {FILTER_HQX, 0, 4},  {FILTER_HQX, 6, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << c.filter << " scale " << c.scale);
    recreate(c.filter, c.scale);
    tile(0, {.line = 2, .lrs = 7, .lrt = 7});
    const CachedTexture* t = update();
    const auto up = fake_gl::take_upload();
    EXPECT_EQ(up.width, 8 * c.factor);
    EXPECT_EQ(up.height, 8 * c.factor);
    EXPECT_EQ(t->bytes, 8 * 8 * 4 * c.factor * c.factor);
    EXPECT_EQ(texcache_bytes, 64 + t->bytes);
    ASSERT_EQ(up.pixels.size(), size_t(up.width) * up.height * 4);
    bool all_red = true;
    for (size_t i = 0; i < up.pixels.size(); i += 4)
      all_red &= up.pixels[i] == 255 && up.pixels[i + 1] == 0 && up.pixels[i + 2] == 0 && up.pixels[i + 3] == 255;
    EXPECT_TRUE(all_red);
    EXPECT_EQ(video_config.filter_scale.load(), c.scale) << "the factor is the upload's own";
  }
  vid_config_save();
  const std::string text = video_test::read_file(*vid_config_path());
  EXPECT_NE(text.find("\"filter_scale\": 6"), std::string::npos) << text;
}

TEST_F(Texcache, FilteredImagesLargerThanTheContextTakesGoUpUnfiltered) {
  fake_gl::Options o;
  o.max_texture_size = 16;
  fake_gl::set_options(o);
  recreate(FILTER_XBRZ, 4);
  tile(0, {.line = 1, .lrs = 3, .lrt = 3});
  EXPECT_EQ(update()->bytes, 4u * 4 * 4 * 16) << "16 x 16 fits";
  EXPECT_EQ(fake_gl::take_upload().width, 16u);
  tile(0, {.line = 2, .lrs = 7, .lrt = 7});
  EXPECT_TRUE(fake_video_host::lines("warn").empty()) << "nothing to say while the filter applies";
  EXPECT_EQ(update()->bytes, 8u * 8 * 4) << "32 x 32 does not";
  EXPECT_EQ(fake_gl::take_upload().width, 8u);
  // Said once, not for every texture that meets the limit.
  tile(0, {.line = 2, .lrs = 7, .lrt = 6});
  update();
  const auto warnings = fake_video_host::lines("warn");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("32 x 32 filtered texture"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("unfiltered"), std::string::npos) << warnings[0];
}

TEST_F(Texcache, AnXbrzScaleTheFilterCannotDoIsSaidOnce) {
  // A settings file can hold any scale; xBRZ enlarges 2 to 6 times, and anything else goes up as it
  // is: once per cache the user is told why the filter does nothing.
  for (int32_t scale : {7, 1, 0}) {
    SCOPED_TRACE(scale);
    fake_video_host::clear();
    recreate(FILTER_XBRZ, scale);
    tile(0, {.line = 2, .lrs = 7, .lrt = 7});
    update();
    tile(0, {.line = 2, .lrs = 7, .lrt = 6});
    update();
    EXPECT_EQ(fake_gl::take_upload().width, 8u);
    const auto warnings = fake_video_host::lines("warn");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("xBRZ scale " + std::to_string(scale)), std::string::npos) << warnings[0];
  }
  fake_video_host::clear();
  recreate(FILTER_XBRZ, 3);
  tile(0, {.line = 2, .lrs = 7, .lrt = 7});
  update();
  EXPECT_TRUE(fake_video_host::lines("warn").empty());
}

TEST_F(Texcache, BindFiltersAndWrapModes) {
  struct Case {
    uint8_t smoothing;
    uint32_t bilinear;
    double filter;
  } const cases[] = {
      {SMOOTHING_DEFAULT, 0, GL_NEAREST},          {SMOOTHING_DEFAULT, 1, GL_LINEAR},
      {SMOOTHING_ALWAYS_SMOOTH, 0, GL_LINEAR},     {SMOOTHING_ALWAYS_PIXELATED, 1, GL_NEAREST},
      {7, 1, GL_NEAREST},
  };
  tile(0, {.cm_s = 2, .cm_t = 0, .mask_t = 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "smoothing " << int(c.smoothing) << " bilinear " << c.bilinear);
    video_config.smoothing = c.smoothing;
    rdp.other_mode_high = c.bilinear << 13;
    update();
    EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), c.filter);
    EXPECT_EQ(parameter(GL_TEXTURE_MAG_FILTER), c.filter);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(GL_TEXTURE_WRAP_T), GL_REPEAT);
  }
  video_config.smoothing = SMOOTHING_ALWAYS_SMOOTH;
  CachedTexture* current = texcache_current[0];
  texcache_bind_placeholder(0);
  EXPECT_EQ(parameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(texcache_current[0], current) << "the placeholder is not the unit's texture";
}

TEST_F(Texcache, BackgroundImagesStayInsideRdram) {
  bg_image = {0x7FFFC0, 32, 4, TEXEL_RGBA, TEXEL_16BIT, 0};  // 256 bytes from 64 before RDRAM's end
  for (uint32_t i = 0; i < 64; ++i) frh::rdram_w8(0x7FFFC0 + i, 0xFF);
  rdp.texture_mode = TEXMODE_BACKGROUND;
  update(1);  // either unit loads the background on unit 0
  CachedTexture* t = texcache_current[0];
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 32u);
  EXPECT_EQ(t->clamp_s, 1u);
  EXPECT_EQ(t->gl_height, 4u);
  EXPECT_EQ(update(0), t) << "the same image is a hit";
  frh::rdram_w8(0x7FFFC0, 0x00);
  EXPECT_NE(update(0), t);
}

}  // namespace

namespace {

// Tiles, loads and rectangles with fields at their edges (inverted tiles included): every update
// binds a texture within bounds, and the list, its byte count and the current textures stay whole.
TEST_F(Texcache, RandomTilesKeepTheCacheWhole) {
  uint64_t s = 0x2545F4914F6CDD1Dull;
  auto next = [&] {
    s ^= s << 13, s ^= s >> 7, s ^= s << 17;
    return uint32_t(s >> 16);
  };
  auto coordinate = [&] {
    static const uint32_t edges[] = {0, 1, 3, 7, 15, 31, 63};
    return next() % 8 ? edges[next() % 7] : next() & 0x3FF;
  };
  for (uint32_t i = 0; i < TMEM_SIZE; ++i) rdp.tmem[i] = uint8_t(i * 131 + 5);
  video_config.texture_cache_size = 256 << 10;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const uint32_t unit = next() & 1;
    rdp_set_tile(unit, next() & 7, next() & 3, next() % 4 ? next() & 0x1F : next() & 0x1FF, next() & 0x1FF,
                 next() & 15, next() & 3, next() & 15, next() & 15, next() & 3, next() & 15, next() & 15);
    rdp_set_tile_size(unit, coordinate() << 2, coordinate() << 2, coordinate() << 2, coordinate() << 2);
    rdp.tiles[7].uls = coordinate(), rdp.tiles[7].lrs = coordinate();
    rdp.tiles[7].ult = coordinate(), rdp.tiles[7].lrt = coordinate();
    rdp.loaded_by_tile = next() & 1;
    rdp.texture_mode = next() % 3 ? TEXMODE_TMEM : TEXMODE_TEXRECT;
    rdp.texrect_extent = {coordinate(), coordinate()};
    rdp.palette_crc[next() & 15] = next();
    texcache_update(unit);
    fake_gl::take_uploads();
    const CachedTexture* t = texcache_current[unit];
    ASSERT_NE(t, nullptr);
    ASSERT_LE(t->gl_width, 8192u);
    ASSERT_LE(t->gl_height, 8192u);
    uint32_t bytes = 0;
    for (const CachedTexture* c : list()) bytes += c->bytes;
    ASSERT_EQ(bytes, texcache_bytes);
    ASSERT_EQ(texcache_oldest, texcache_placeholder);
    ASSERT_TRUE(cached(texcache_current[0] ? texcache_current[0] : texcache_placeholder));
    ASSERT_TRUE(cached(texcache_current[1] ? texcache_current[1] : texcache_placeholder));
  }
}

}  // namespace
