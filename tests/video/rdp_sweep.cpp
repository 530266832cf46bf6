// A fixed pseudo-random sweep of RDP commands with fields at their edges, run as display lists, and of
// conversions of whatever the tiles then describe. Under the sanitizers any read or write outside
// RDRAM or texture memory is a report (texture memory is the last member of the RDP state, and the
// fake host's RDRAM is exactly 8 MiB between guard bytes).
#include <vector>

#include "plugins/video/texel.h"
#include "tests/video/rdp_fixture.h"

namespace {

using namespace rdp_test;

struct Rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 16);
  }
  uint32_t below(uint32_t n) { return next() % n; }
  // A 12-bit field, often at an edge.
  uint32_t field12() {
    static const uint32_t edges[] = {0, 1, 2, 3, 4, 0x3FC, 0x400, 0x7FF, 0x800, 0xFFC, 0xFFF};
    return below(3) ? edges[below(11)] : next() & 0xFFF;
  }
  uint32_t address() {
    static const uint32_t edges[] = {0, 3, 0x7FFFF0, 0x7FFFFC, 0x7FFFFE, 0x7FFFFF, 0x800000, 0xFFFFFF};
    return below(2) ? edges[below(8)] : next() & 0xFFFFFF;
  }
};

Cmd random_command(Rng& r) {
  switch (r.below(12)) {
    case 0:
      return {0xF5000000 | (r.next() & 0xFFFFFF), r.next() & 0x07FFFFFF};
    case 1:
      return tile_op(0xF2, r.below(8), r.field12(), r.field12(), r.field12(), r.field12());
    case 2:
      return tile_op(0xF3, r.below(8), r.field12(), r.field12(), r.field12(), r.field12());
    case 3:
      return tile_op(0xF4, r.below(8), r.field12(), r.field12(), r.field12(), r.field12());
    case 4:
      return tile_op(0xF0, r.below(8), r.field12(), r.field12(), r.field12(), r.field12());
    case 5:
      return {0xFD000000 | (r.next() & 0xFF0000) | r.field12(), r.address()};
    case 6:
      return {0xF6000000 | (r.next() & 0xFFFFFF), r.next() & 0xFFFFFF};
    case 7:
      return {0xEF000000 | (r.next() & 0xFFFFFF), r.next()};
    case 8:
      return {0xED000000 | r.field12() << 12 | r.field12(), r.next() & 0x03FFFFFF};
    case 9:
      return {0xFE000000, r.address()};
    case 10:
      return {0xF7000000, r.next()};
    default:
      return {(r.below(2) ? 0xE4000000 : 0xE5000000) | (r.next() & 0xFFFFFF), r.next() & 0x07FFFFFF};
  }
}

class RdpSweep : public RdpTest {};

TEST_F(RdpSweep, CommandsAndConversionsStayInBounds) {
  Rng r;
  // Non-zero bytes where the loads' edge addresses point, so copies show in texture memory.
  for (uint32_t a = 0; a < 0x10000; a += 4) frh::rdram_w32(a, a * 2654435761u | 0x01010101);
  for (uint32_t a = 0x7F0000; a < 0x800000; a += 4) frh::rdram_w32(a, a * 2654435761u | 0x01010101);
  uint32_t draws = 0, loaded_tasks = 0;
  for (int task = 0; task < 300; ++task) {
    db::List list;
    for (int i = 0; i < 48; ++i) {
      const Cmd c = random_command(r);
      list.cmd(c.w0, c.w1);
    }
    list.cmd(0xB8000000);
    rdp.dirty = 0;
    vid_process_dlist();
    if (rdp.dirty & RDP_DIRTY_TMEM) ++loaded_tasks;
    draws += uint32_t(video_testing::take_draws().size());

    // Whatever the tiles now say, with small images and random masks, mirrors and clamps.
    for (uint32_t k = 0; k < 8; ++k) {
      const RdpTile& tile = rdp.tiles[k];
      CachedTexture t;
      t.size = tile.size;
      t.format = tile.format;
      t.line = tile.line;
      t.tmem = tile.tmem;
      t.palette = tile.palette;
      t.width = tile.lrs - tile.uls + 1;
      t.height = tile.lrt - tile.ult + 1;
      t.clamp_width = r.below(2) ? t.width : r.next() & 0xFFFF;
      t.clamp_height = r.below(2) ? t.height : r.next() & 0xFFFF;
      t.mask_s = r.below(16);
      t.mask_t = r.below(16);
      t.clamp_s = r.below(2);
      t.clamp_t = r.below(2);
      t.mirror_s = r.below(2);
      t.mirror_t = r.below(2);
      t.gl_width = 1u << r.below(7);
      t.gl_height = 1u << r.below(7);
      rdp_set_tlut_type(r.below(4));
      texcache_convert_tmem(&t);
      ASSERT_LE(t.tmem, 511u);
      ASSERT_EQ(fake_gl::take_upload().pixels.size(), size_t(t.gl_width) * t.gl_height * 4);
    }
    CachedTexture bg;
    bg.gl_width = 1u << r.below(7);
    bg.gl_height = 1u << r.below(7);
    const BackgroundImage image{r.address(),
                                r.below(3) ? r.below(1024) : r.next() & 0xFFFF,
                                r.below(3) ? r.below(512) : r.next() & 0xFFFF,
                                r.below(8),
                                r.below(4),
                                r.below(16)};
    texcache_convert_background(&bg, image);
    ASSERT_EQ(fake_gl::take_upload().pixels.size(), size_t(bg.gl_width) * bg.gl_height * 4);
  }
  EXPECT_GT(draws, 0u);
  EXPECT_GT(loaded_tasks, 30u);
  uint32_t set = 0;
  for (uint8_t b : rdp.tmem) set += b != 0;
  EXPECT_GT(set, 1000u);
  EXPECT_TRUE(frh::guards_intact()) << frh::damaged_guard();
}

}  // namespace
