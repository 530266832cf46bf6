// Tiles and the texture-memory loads: set tile, set tile size, load block, load tile, load palette,
// and their bounds.
#include <cstring>
#include <vector>

#include "plugins/video/gbi_crc.h"
#include "tests/video/rdp_fixture.h"

namespace {

using namespace rdp_test;

// Runs tile and load commands against the global rdp and reads back the tile descriptors, the tmem
// bytes, the checksums and the flags they leave. Most loads need the same order: texture image
// first, then the tile that names the tmem address and line, then the load that uses both. Source
// bytes are a function of their RDRAM address, so a wrong offset or a missed exchange shows as a
// wrong value. State carries over from one command to the next within a test, so flags and tmem
// are reset just before the step under test. The palette tests build on the same fixture and also
// compare stored checksums with ones recomputed from tmem.
class Tmem : public RdpTest {
 protected:
  // A recognisable byte at every console address of a block.
  static uint8_t pattern(uint32_t address) { return uint8_t(address * 7 + (address >> 8)); }
  // Each value comes from the full address, not from the index. The factor 7 is odd, so the 256
  // bytes of an aligned page all differ, and the added page number keeps the next page from
  // repeating them: 0x300000 gives 0, 0x300100 gives 1.
  static void fill_pattern(uint32_t address, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) frh::rdram_w8(address + i, pattern(address + i));
  }
  // A copy of the whole of tmem, so that comparing it with zeros catches a stray write anywhere,
  // not just at the expected target.
  static std::vector<uint8_t> tmem_copy() { return {rdp.tmem, rdp.tmem + TMEM_SIZE}; }
};

// A multiple of 8, so an offset added to it is exactly the misalignment of the load.
constexpr uint32_t kImage = 0x300000;

TEST_F(Tmem, SetTileStoresFields) {
  // RGBA at 4 or 8 bits is stored as CI, while 16 and 32 bits keep RGBA. Format 7 goes through
  // unchanged, so the three-bit field is not limited to the named formats.
  struct Case {
    uint32_t format, size, stored_format;
  } cases[] = {
      {TEXEL_RGBA, TEXEL_4BIT, TEXEL_CI},    {TEXEL_RGBA, TEXEL_8BIT, TEXEL_CI},
      {TEXEL_RGBA, TEXEL_16BIT, TEXEL_RGBA}, {TEXEL_RGBA, TEXEL_32BIT, TEXEL_RGBA},
      {TEXEL_IA, TEXEL_8BIT, TEXEL_IA},      {7, TEXEL_32BIT, 7},
  };
  for (const Case& c : cases) {
    // The last four arguments are mode and mask for t, then mode and mask for s. Both modes are 1,
    // but only t has a mask, so s gains the clamp bit: 1 | 2 = 3.
    run({set_tile(3, c.format, c.size, 0x1FF, 0x1AB, 9, 1, 5, 1, 0)});
    const RdpTile& t = rdp.tiles[3];
    EXPECT_EQ(t.format, c.stored_format) << c.format << " " << c.size;
    EXPECT_EQ(t.size, c.size);
    EXPECT_EQ(t.line, 0x1FFu);
    EXPECT_EQ(t.tmem, 0x1ABu);
    EXPECT_EQ(t.palette, 9u);
    EXPECT_EQ(t.mask_t, 5u);
    EXPECT_EQ(t.cm_t, 1u);  // a mask: the wrap mode as given
    EXPECT_EQ(t.mask_s, 0u);
    EXPECT_EQ(t.cm_s, 3u);  // no mask: clamped
  }
  // With mode 0 and mask 0 in both directions, the added clamp bit is all that remains: 0 | 2 = 2.
  run({set_tile(4, TEXEL_I, TEXEL_8BIT, 1, 0, 0, 0, 0, 0, 0)});
  EXPECT_EQ(rdp.tiles[4].cm_s, 2u);
  EXPECT_EQ(rdp.tiles[4].cm_t, 2u);
  rdp.dirty = 0;
  // Called directly, because a command word could not carry values this wide. Tile 9 & 7 is 1,
  // format 13 & 7 is 5, size 6 & 3 is 2 and mode 4 & 3 is 0. The mask stays nonzero after masking,
  // so no clamp bit is added to that 0.
  rdp_set_tile(9, 13, 6, 0x3FF, 0x3FF, 0x1F, 4, 0x1F, 0x1F, 4, 0x1F, 0x1F);  // every field masked
  const RdpTile& t = rdp.tiles[1];
  EXPECT_EQ(t.format, 5u);
  EXPECT_EQ(t.size, 2u);
  EXPECT_EQ(t.line, 0x1FFu);
  EXPECT_EQ(t.tmem, 0x1FFu);
  EXPECT_EQ(t.palette, 0xFu);
  EXPECT_EQ(t.cm_s, 0u);
  EXPECT_EQ(t.mask_s, 0xFu);
  // Setting a tile raises no dirty flag by itself; set tile size and the loads do that.
  EXPECT_EQ(rdp.dirty, 0u);
}

TEST_F(Tmem, SetTileSizeCoordinates) {
  rdp.dirty = 0;
  // Coordinates are fixed point with two fraction bits: 0x00A is 10 / 4 = 2.5 and 0xFFF is 4095 /
  // 4 = 1023.75. The tile keeps both this float and the whole part, rounded down, so 511.5 also
  // gives 511.
  run({tile_op(0xF2, 5, 0x00A, 0xFFF, 0x7FE, 0x004)});
  const RdpTile& t = rdp.tiles[5];
  EXPECT_FLOAT_EQ(t.ul_s, 2.5f);
  EXPECT_FLOAT_EQ(t.ul_t, 1023.75f);
  EXPECT_FLOAT_EQ(t.lr_s, 511.5f);
  EXPECT_FLOAT_EQ(t.lr_t, 1.0f);
  EXPECT_EQ(t.uls, 2u);
  EXPECT_EQ(t.ult, 1023u);
  EXPECT_EQ(t.lrs, 511u);
  EXPECT_EQ(t.lrt, 1u);
  EXPECT_TRUE(rdp.dirty & RDP_DIRTY_TILE);
}

TEST_F(Tmem, LoadBlockExchangesOddLines) {
  // 32 × 32 16-bit texels with dxt 128: 16 lines of 128 bytes, odd lines word-exchanged.
  fill_pattern(kImage, 2048);
  rdp.dirty = 0;
  // The mode and loaded_by_tile start at values the load has to change; otherwise the checks at
  // the end would pass without it.
  rdp.texture_mode = TEXMODE_TEXRECT;
  rdp.loaded_by_tile = 1;
  // The last texel is inclusive: 0 to 1023 is 1024 texels, or 2048 bytes. A line ends when dxt has
  // added up to 2048, here after 2048 / 128 = 16 words of 8 bytes.
  run({texture_image(TEXEL_RGBA, TEXEL_16BIT, 32, kImage), set_tile(7, TEXEL_RGBA, TEXEL_16BIT, 0, 0),
       tile_op(0xF3, 7, 0, 0, 1023, 128)});
  for (uint32_t line = 0; line < 16; ++line)
    for (uint32_t k = 0; k < 128; ++k) {
      // Flipping bit 2 of the offset swaps the two 32-bit halves of each 8-byte word: on an odd
      // line byte 0 comes from byte 4 and byte 5 from byte 1.
      const uint32_t from = line & 1 ? k ^ 4 : k;
      ASSERT_EQ(rdp.tmem[line * 128 + k], pattern(kImage + line * 128 + from)) << line << " " << k;
    }
  EXPECT_EQ(rdp.load_tile, &rdp.tiles[7]);
  // Stored like a coordinate, so the whole part is 128 / 4 = 32.
  EXPECT_EQ(rdp.tiles[7].lrt, 32u);  // dxt stored as lr_t
  EXPECT_EQ(rdp.texture_mode, uint32_t(TEXMODE_TMEM));
  EXPECT_EQ(rdp.loaded_by_tile, 0u);
  EXPECT_EQ(rdp.dirty & (RDP_DIRTY_TILE | RDP_DIRTY_TMEM), uint32_t(RDP_DIRTY_TILE | RDP_DIRTY_TMEM));
}

TEST_F(Tmem, LoadBlockStraightAndLongLines) {
  fill_pattern(kImage, 512);
  // dxt 0: straight, no exchanges; into tmem word 8.
  run({texture_image(TEXEL_RGBA, TEXEL_32BIT, 16, kImage), set_tile(0, TEXEL_RGBA, TEXEL_32BIT, 0, 8),
       tile_op(0xF3, 0, 0, 0, 63, 0)});
  // Tmem word 8 is byte 64, and 64 texels of 4 bytes make 256 bytes.
  for (uint32_t k = 0; k < 256; ++k) ASSERT_EQ(rdp.tmem[64 + k], pattern(kImage + k)) << k;
  // The first byte after the block is still zero, so the copy does not run over.
  EXPECT_EQ(rdp.tmem[64 + 256], 0u);

  // 32-bit lines exchange 64-bit halves: dxt 1024 is a line of two words.
  std::memset(rdp.tmem, 0, TMEM_SIZE);
  run({texture_image(TEXEL_RGBA, TEXEL_32BIT, 4, kImage), set_tile(0, TEXEL_RGBA, TEXEL_32BIT, 0, 0),
       tile_op(0xF3, 0, 0, 0, 15, 1024)});
  for (uint32_t k = 0; k < 64; ++k) {
    const uint32_t from = (k / 16) & 1 ? k ^ 8 : k;
    ASSERT_EQ(rdp.tmem[k], pattern(kImage + from)) << k;
  }

  // A line longer than the block copies nothing, yet the load took place.
  std::memset(rdp.tmem, 0, TMEM_SIZE);
  rdp.dirty = 0;
  rdp.texture_mode = TEXMODE_TEXRECT;
  // With dxt 1 a line takes 2048 words, or 16384 bytes, and the block has only 4 texels, or 8
  // bytes.
  run({texture_image(TEXEL_RGBA, TEXEL_16BIT, 4, kImage), set_tile(0, TEXEL_RGBA, TEXEL_16BIT, 0, 0),
       tile_op(0xF3, 0, 0, 0, 3, 1)});
  EXPECT_EQ(tmem_copy(), std::vector<uint8_t>(TMEM_SIZE, 0));
  EXPECT_EQ(rdp.texture_mode, uint32_t(TEXMODE_TMEM));
  EXPECT_TRUE(rdp.dirty & RDP_DIRTY_TMEM);
}

TEST_F(Tmem, LoadTileRowsAndExchanges) {
  // An 8 × 4 16-bit tile at (2, 1) of a 16-texel-wide image, line 2 (16 bytes a row).
  fill_pattern(kImage, 32 * 8);
  rdp.dirty = 0;
  // The coordinates are shifted by 2 for the fraction bits, and the ends are inclusive: columns 2
  // to 9 and rows 1 to 4. Tmem word 4 puts the first row at byte 32.
  run({texture_image(TEXEL_RGBA, TEXEL_16BIT, 16, kImage), set_tile(1, TEXEL_RGBA, TEXEL_16BIT, 2, 4),
       tile_op(0xF4, 1, 2 << 2, 1 << 2, 9 << 2, 4 << 2)});
  for (uint32_t row = 0; row < 4; ++row)
    for (uint32_t k = 0; k < 16; ++k) {
      // An image row is 16 texels of 2 bytes, and column 2 adds 4 bytes. Which rows are exchanged
      // counts from the tile's first row, not the image's: row 0 is image row 1 and is copied
      // straight.
      const uint32_t from = kImage + (row + 1) * 32 + 4 + (row & 1 ? k ^ 4 : k);
      ASSERT_EQ(rdp.tmem[32 + row * 16 + k], pattern(from)) << row << " " << k;
    }
  EXPECT_EQ(rdp.tmem[32 + 64], 0u);
  EXPECT_EQ(rdp.load_tile, &rdp.tiles[1]);
  EXPECT_EQ(rdp.loaded_by_tile, 1u);
  EXPECT_EQ(rdp.texture_mode, uint32_t(TEXMODE_TMEM));
  EXPECT_EQ(rdp.dirty & (RDP_DIRTY_TILE | RDP_DIRTY_TMEM), uint32_t(RDP_DIRTY_TILE | RDP_DIRTY_TMEM));
}

TEST_F(Tmem, LoadTileWithoutLineOnlyMovesCoordinates) {
  fill_pattern(kImage, 256);
  rdp.texture_mode = TEXMODE_TEXRECT;
  rdp.loaded_by_tile = 0;
  rdp_set_texture_image(TEXEL_RGBA, TEXEL_16BIT, 16, kImage);
  // A line of 0 gives the rows no stride in tmem. The load then still takes the coordinates and
  // becomes load_tile, but copies nothing and leaves the mode and loaded_by_tile as they were.
  rdp_set_tile(2, TEXEL_RGBA, TEXEL_16BIT, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // Cleared after the image and tile are set, so the exact comparison below sees only the flags of
  // the load.
  rdp.dirty = 0;
  rdp_load_tile(2, 4, 8, 60, 28);
  EXPECT_EQ(rdp.tiles[2].uls, 1u);
  EXPECT_EQ(rdp.tiles[2].lrt, 7u);
  EXPECT_EQ(rdp.load_tile, &rdp.tiles[2]);
  EXPECT_EQ(rdp.dirty, uint32_t(RDP_DIRTY_TILE));
  EXPECT_EQ(tmem_copy(), std::vector<uint8_t>(TMEM_SIZE, 0));
  EXPECT_EQ(rdp.texture_mode, uint32_t(TEXMODE_TEXRECT));
  EXPECT_EQ(rdp.loaded_by_tile, 0u);
}

TEST_F(Tmem, LoadsOutOfBoundsCopyNothing) {
  fill_pattern(0x7FF000, 0x1000);
  fill_pattern(kImage, 0x4000);
  // Each case breaks one bound. The first block reads 128 bytes from 0x7FFFC0, 64 past the end of
  // RDRAM. The second writes 1025 texels, 2050 bytes, at byte 2048, past 4096. The first tile
  // reads 4 rows of 128 bytes from 0x7FFF00, 256 too many.
  struct Case {
    const char* name;
    uint32_t image_size, image_width, image_address;
    Cmd tile, load;
  } cases[] = {
      {"block near 8 MiB", TEXEL_16BIT, 64, 0x7FFFC0, set_tile(0, 0, TEXEL_16BIT, 0, 0),
       tile_op(0xF3, 0, 0, 0, 63, 0)},
      {"block past tmem", TEXEL_16BIT, 64, kImage, set_tile(0, 0, TEXEL_16BIT, 0, 256),
       tile_op(0xF3, 0, 0, 0, 1024, 0)},
      {"block rows past RDRAM", TEXEL_16BIT, 2048, 0x700000, set_tile(0, 0, TEXEL_16BIT, 0, 0),
       tile_op(0xF3, 0, 0, 0x800, 15, 0)},
      {"tile near 8 MiB", TEXEL_16BIT, 64, 0x7FFF00, set_tile(0, 0, TEXEL_16BIT, 16, 0),
       tile_op(0xF4, 0, 0, 0, 63 << 2, 3 << 2)},
      {"tile lrs below uls", TEXEL_16BIT, 64, kImage, set_tile(0, 0, TEXEL_16BIT, 16, 0),
       tile_op(0xF4, 0, 8 << 2, 0, 4 << 2, 3 << 2)},
      {"tile lrt below ult", TEXEL_16BIT, 64, kImage, set_tile(0, 0, TEXEL_16BIT, 16, 0),
       tile_op(0xF4, 0, 0, 8 << 2, 7 << 2, 4 << 2)},
      {"tall 32-bit tile", TEXEL_32BIT, 16, kImage, set_tile(0, 0, TEXEL_32BIT, 8, 0),
       tile_op(0xF4, 0, 0, 0, 7 << 2, 39 << 2)},
      // Row 6 fits; row 7's exchange over its 512-byte stride would end at 4160.
      {"odd row exchange past tmem", TEXEL_16BIT, 8, kImage, set_tile(0, 0, TEXEL_16BIT, 64, 8),
       tile_op(0xF4, 0, 0, 0, 3 << 2, 7 << 2)},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that bytes left by one cannot hide or fake a copy in the next.
    std::memset(rdp.tmem, 0, TMEM_SIZE);
    rdp.texture_mode = TEXMODE_TEXRECT;
    // The value 7 is neither the 0 a block load stores nor the 1 a tile load stores, so a write of
    // either would show.
    rdp.loaded_by_tile = 7;
    run({texture_image(TEXEL_RGBA, c.image_size, c.image_width, c.image_address), c.tile});
    rdp.dirty = 0;
    run({c.load});
    // The bits of 0x83 are left out of the comparison. Among the others a refused load raises the
    // tile flag and nothing else.
    EXPECT_EQ(rdp.dirty & ~0x83u, uint32_t(RDP_DIRTY_TILE)) << c.name;
    // The whole load is refused, not just the part that does not fit: in the odd-row case rows 0
    // to 6 are missing too.
    EXPECT_EQ(tmem_copy(), std::vector<uint8_t>(TMEM_SIZE, 0)) << c.name;
    // This sets a refused load apart from a block whose line is too long, which also copies
    // nothing but does switch the mode.
    EXPECT_EQ(rdp.texture_mode, uint32_t(TEXMODE_TEXRECT)) << c.name;
    EXPECT_EQ(rdp.loaded_by_tile, 7u) << c.name;
  }
}

TEST_F(Tmem, MisalignedImageLoadsConsoleBytesInOrder) {
  fill_pattern(kImage, 64);
  // Tmem is not cleared between offsets: each load overwrites the same bytes, and the pattern
  // differs for each offset. Only the 31 requested bytes are compared, not the rest of the last
  // 8-byte word.
  for (uint32_t offset : {1u, 2u, 3u, 5u}) {
    run({texture_image(TEXEL_I, TEXEL_8BIT, 64, kImage + offset), set_tile(0, TEXEL_I, TEXEL_8BIT, 0, 0),
         tile_op(0xF3, 0, 0, 0, 30, 0)});
    for (uint32_t k = 0; k < 31; ++k)
      ASSERT_EQ(rdp.tmem[k], pattern(kImage + offset + k)) << offset << " " << k;
  }
}

TEST_F(Tmem, RdramReadStopsAtTheEnd) {
  fill_pattern(0x7FFFF0, 16);
  uint8_t out[24];
  std::memset(out, 0xAA, sizeof out);
  // Only 0x800000 - 0x7FFFF3 = 13 bytes exist. The other 7 are filled with zeros rather than left
  // as they were, and byte 20 keeps its 0xAA because it lies beyond the requested length.
  rdram_read_bytes(out, 0x7FFFF3, 20);
  for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ(out[i], pattern(0x7FFFF3 + i)) << i;
  for (uint32_t i = 13; i < 20; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[20], 0xAA);
  rdram_read_bytes(out, 0xFFFFFFF0, 16);  // wholly outside, and an address sum past 2^32
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST_F(Tmem, SwapHalves) {
  uint8_t p[24], q[24];
  for (int i = 0; i < 24; ++i) p[i] = q[i] = uint8_t(i);
  // The count is in 8-byte words, so 3 covers the whole array. Byte 9 becomes 8 + (1 ^ 4) = 13.
  tmem_swap_halves32(p, 3);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(p[i], (i & ~7) + ((i & 7) ^ 4)) << i;
  tmem_swap_halves64(q, 3);  // the third word has no partner and stays
  for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], i ^ 8) << i;
  for (int i = 16; i < 24; ++i) EXPECT_EQ(q[i], i) << i;
}

class Palette : public Tmem {
 protected:
  // `count` entries 0x100 × n + 0x11 from RDRAM into tile 7 at tmem word `tmem`.
  void load(uint32_t tmem, uint32_t count, uint16_t salt) {
    // The value is n × 0x101 + salt, cut to 16 bits: entry 6 with salt 1 is 0x0607. High and low
    // byte both follow n, so a misplaced entry shows in either.
    for (uint32_t n = 0; n < count; ++n) frh::rdram_w16(kImage + 2 * n, int16_t(uint16_t(n * 0x101 + salt)));
    // The last entry is inclusive and carries two fraction bits, so count must be at least 1.
    run({texture_image(TEXEL_RGBA, TEXEL_16BIT, 1, kImage), set_tile(7, 0, 0, 0, tmem),
         tile_op(0xF0, 7, 0, 0, (count - 1) << 2, 0)});
  }
  // Computed from tmem, not from the source entries. A palette is 16 entries in slots of 8 bytes,
  // hence 128 bytes from one to the next.
  static uint32_t palette_crc(uint32_t p) {
    return crc32_update_tlut(0xFFFFFFFF, rdp.tmem + TMEM_PALETTE_OFFSET + 128 * p, 16);
  }
  // The checksum of the sixteen palette checksums, each laid out with its lowest byte first
  // whatever the host's byte order: byte 5 is bits 8 to 15 of palette_crc[1].
  static uint32_t whole_crc() {
    uint8_t bytes[64];
    for (int i = 0; i < 64; ++i) bytes[i] = uint8_t(rdp.palette_crc[i / 4] >> (8 * (i % 4)));
    return crc32_update(0xFFFFFFFF, bytes, 64);
  }
};

TEST_F(Palette, FullLoadSetsEverySum) {
  load(256, 256, 3);
  for (uint32_t n = 0; n < 256; ++n) {
    // Wraps like the loaded value: entry 255 is 0xFFFF + 3, which becomes 0x0002.
    const uint16_t v = uint16_t(n * 0x101 + 3);
    ASSERT_EQ(rdp.tmem[2048 + 8 * n], v >> 8) << n;
    ASSERT_EQ(rdp.tmem[2048 + 8 * n + 1], v & 0xFF) << n;
    ASSERT_EQ(rdp.tmem[2048 + 8 * n + 2], 0) << n;  // the rest of the slot untouched
  }
  for (uint32_t p = 0; p < 16; ++p) {
    EXPECT_NE(rdp.palette_crc[p], 0u);
    EXPECT_EQ(rdp.palette_crc[p], palette_crc(p)) << p;
  }
  EXPECT_EQ(rdp.tlut_crc, whole_crc());
  EXPECT_TRUE(rdp.dirty & RDP_DIRTY_TMEM);
}

TEST_F(Palette, SixteenEntriesSetTheirOwnSum) {
  for (uint32_t p : {0u, 5u, 15u}) {
    // Zeroed so that a sum written for one of the other fifteen palettes would show.
    std::memset(rdp.palette_crc, 0, sizeof rdp.palette_crc);
    load(256 + 16 * p, 16, uint16_t(p));
    for (uint32_t q = 0; q < 16; ++q)
      EXPECT_EQ(rdp.palette_crc[q], q == p ? palette_crc(p) : 0u) << p << " " << q;
    // The combined sum covers all sixteen palettes even when a load has changed only one.
    EXPECT_EQ(rdp.tlut_crc, whole_crc());
  }
}

TEST_F(Palette, LoadInTheTexelHalfSumsNothing) {
  load(100, 16, 1);
  // Tmem word 100 is byte 800, below the palette half at 2048. The entries are stored there all
  // the same; only the checksums are skipped.
  for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ(rdp.tmem[800 + 8 * n + 1], uint8_t(n + 1)) << n;
  for (uint32_t p = 0; p < 16; ++p) EXPECT_EQ(rdp.palette_crc[p], 0u);
  // Its batches start below entry 256 even where they reach past it.
  std::memset(rdp.tmem, 0, TMEM_SIZE);
  load(250, 16, 1);
  // Entry 6 is the first to reach word 256, so its low byte, 7, is at 2049. The sums still stay
  // zero.
  EXPECT_EQ(rdp.tmem[2048 + 1], uint8_t(6 * 0x101 + 1));
  for (uint32_t p = 0; p < 16; ++p) EXPECT_EQ(rdp.palette_crc[p], 0u);
}

TEST_F(Palette, BoundedByTmemAndRdram) {
  // More entries than the palette area holds stop at its end.
  load(500, 256, 1);
  // Words 500 to 511 hold twelve entries, and the last of them, entry 11, is at byte 511 × 8 =
  // 4088.
  EXPECT_EQ(rdp.tmem[4088 + 1], uint8_t(11 * 0x101 + 1));
  // A palette four bytes before RDRAM's end: the entry count keeps two bytes spare, so one entry.
  frh::rdram_w16(0x7FFFFC, 0x1234);
  // A real value in the second entry, so that loading it by mistake would put 0x56 at byte 2056.
  frh::rdram_w16(0x7FFFFE, 0x5678);
  std::memset(rdp.tmem, 0, TMEM_SIZE);
  run({texture_image(TEXEL_RGBA, TEXEL_16BIT, 1, 0x7FFFFC), set_tile(7, 0, 0, 0, 256),
       tile_op(0xF0, 7, 0, 0, 255 << 2, 0)});
  EXPECT_EQ(rdp.tmem[2048], 0x12);
  EXPECT_EQ(rdp.tmem[2049], 0x34);
  EXPECT_EQ(rdp.tmem[2056], 0);
  // Past its end: nothing, only the tile flag.
  rdp.dirty = 0;
  // Two bytes remain here and two are kept spare, which leaves no entry to load.
  rdp_set_texture_image(TEXEL_RGBA, TEXEL_16BIT, 1, 0x7FFFFE);
  rdp_load_tlut(7, 0, 0, 4, 0);
  EXPECT_EQ(rdp.dirty, uint32_t(RDP_DIRTY_TILE));
}

TEST_F(Tmem, ChecksumWrapsLikeTheReaders) {
  for (uint32_t i = 0; i < TMEM_SIZE; ++i) rdp.tmem[i] = uint8_t(i * 13 + 1);
  std::vector<uint8_t> wrapped;
  for (uint32_t i = 0; i < 300; ++i) wrapped.push_back(rdp.tmem[(4000 + i) % TMEM_SIZE]);
  // The start wraps to 16288 % 4096 = 4000, so the sum takes 96 bytes up to the end of tmem and
  // then 204 from its beginning.
  EXPECT_EQ(tmem_crc32(0xFFFFFFFF, 4000 + 4096 * 3, 300), crc32_update(0xFFFFFFFF, wrapped.data(), 300));
  EXPECT_EQ(tmem_crc32(0xFFFFFFFF, 16, 64), crc32_update(0xFFFFFFFF, rdp.tmem + 16, 64));
}

}  // namespace
