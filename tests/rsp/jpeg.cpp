// The image-decompression task: dequantisation, the two IDCT passes, the colour conversion and pixel
// packing from the microcode's constants, the macroblock walk and its failure cases.
#include <cstring>
#include <string>
#include <vector>

#include "tests/rsp/rsp_fixture.h"

namespace {

using namespace rsp_test;

constexpr uint32_t UCODE = 0x10000, UDATA = 0x11000, JOB = 0x12000, QUANT = 0x13000, PICTURE = 0x20000;
constexpr uint32_t SP_STATUS = 5;

// Zig-zag index of natural position 8v + u for the few positions used here.
constexpr uint32_t ZZ_DC = 0, ZZ_ROW1 = 2;  // N[0][0], N[1][0]

class Jpeg : public RspTest {
 protected:
  void SetUp() override {
    RspTest::SetUp();
    // Microcode text whose first half sums to 189692: 743 × 255 + 227.
    uint8_t* r = reinterpret_cast<uint8_t*>(fh::state().rdram);
    std::memset(r + UCODE, 0xFF, 743);
    r[UCODE + 743] = 227;
    // 5-5-5-1 constants: components clamp at 255, scaled by 1/8 to 5 bits.
    u = std::vector<int16_t>(30, 0);
    u[0] = 1, u[1] = 0x4000, u[2] = 0;
    u[3] = 2048, u[4] = 64, u[5] = 2, u[6] = 1, u[7] = 1;
    u[12] = 255, u[14] = 0x2000, u[15] = 0;
    u[24] = 0x4000;
    for (int i = 0; i < 64 * 3; ++i) fh::rdram_w16(QUANT + 2 * i, 1);
  }
  void constants() {
    for (size_t j = 0; j < u.size(); ++j) fh::rdram_w16(UDATA + 2 * uint32_t(j), u[j]);
  }
  void job_record(uint32_t macroblocks, uint32_t mode) {
    const uint32_t words[6] = {PICTURE, macroblocks, mode, QUANT, QUANT + 128, QUANT + 256};
    for (uint32_t i = 0; i < 6; ++i) fh::rdram_w32(JOB + 4 * i, words[i]);
  }
  void run_task(uint32_t flags = 0, uint32_t data_size = 24) {
    constants();
    fh::Task t;
    t.type = 4;
    t.flags = flags;
    t.ucode = UCODE;
    t.ucode_size = 2 * 744;
    t.ucode_data = UDATA;
    t.data_ptr = JOB;
    t.data_size = data_size;
    fh::set_task(t);
    orvo_rsp_do_rsp_cycles(1);
  }
  // Coefficient (zig-zag index i) of block b of macroblock m.
  void coefficient(uint32_t m, uint32_t b, uint32_t i, int16_t v, uint32_t mode = 2) {
    fh::rdram_w16(PICTURE + (mode ? 768 : 512) * m + 128 * b + 2 * i, v);
  }
  uint16_t pixel(uint32_t m, uint32_t x, uint32_t y) {
    return uint16_t(fh::rdram_r16(PICTURE + 768 * m + 2 * (16 * y + x)));
  }
  size_t warns(const std::string& text) {
    size_t n = 0;
    for (const auto& l : fh::state().logs) n += l.level == "warn" && l.text == text;
    return n;
  }
  std::vector<int16_t> u;
};

TEST_F(Jpeg, DcOnlyBlocksGiveFlatAreasIn5551) {
  // With U[24] = U[1] = 0.5 a DC-only block comes out flat at R(R(R(D/2)/2)/2): each R rounds
  // (2s + 0x8000) >> 16, so 800 → 400 → 200 → 100, 1600 → 200, 2400 → 300, 0 → 0, 80 → 10, 160 → 20.
  const int16_t luma_dc[4] = {800, 1600, 0, 2400};
  for (uint32_t b = 0; b < 4; ++b) coefficient(0, b, ZZ_DC, luma_dc[b]);
  coefficient(0, 4, ZZ_DC, 80);   // Cb 10
  coefficient(0, 5, ZZ_DC, 160);  // Cr 20
  job_record(1, 2);
  run_task();
  // red = Y + 20, green = Y, blue = Y + 10, clamped at 255, >> 3, packed 5-5-5 with bit 0 set:
  //   Y 100: 120, 100, 110 → 15, 12, 13 → 15·2048 | 12·64 | 13·2 | 1
  //   Y 200: 220, 200, 210 → 27, 25, 26;  Y 0: 20, 0, 10 → 2, 0, 1;  Y 300: all clamp → 31, 31, 31.
  const uint16_t quadrant[4] = {15 * 2048 | 12 * 64 | 13 * 2 | 1, 27 * 2048 | 25 * 64 | 26 * 2 | 1,
                                2 * 2048 | 0 * 64 | 1 * 2 | 1, 0xFFFF};
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      ASSERT_EQ(pixel(0, x, y), quadrant[2 * (y >= 8) + (x >= 8)]) << x << "," << y;
  EXPECT_EQ(fh::rdram_r16(PICTURE + 512), 80) << "the chroma blocks beyond the pixels stay";
}

TEST_F(Jpeg, ConstantsDecideThePixelFormat) {
  coefficient(0, 0, ZZ_DC, 800);  // Y 100 in the first quadrant, chroma 0
  job_record(1, 2);
  u[3] = 1, u[4] = 0, u[5] = 0, u[6] = 0x4000, u[7] = 0x4000, u[12] = 0x7FFF, u[14] = 0x8000;
  run_task();
  // (100 × 0x8000) >> 16 = 50, OR-ed with U[6].
  EXPECT_EQ(pixel(0, 0, 0), 50 | 0x4000);
  EXPECT_EQ(pixel(0, 8, 0), 0x4000);
}

TEST_F(Jpeg, QuantisationProductsWrap) {
  // 300 × 300 = 90000 → 24464 (16 bits); then 24464 → 12232 → 6116 → 3058, shown as Y / 2 = 1529.
  coefficient(0, 0, ZZ_DC, 300);
  fh::rdram_w16(QUANT, 300);
  job_record(1, 2);
  u[3] = 1, u[4] = 0, u[5] = 0, u[6] = 0, u[7] = 0, u[12] = 0x7FFF, u[14] = 0x8000;
  run_task();
  EXPECT_EQ(pixel(0, 3, 3), 1529);
}

TEST_F(Jpeg, SecondPassSumsAreNotWrapped) {
  // Rows 0 and 1 DC-only: the second pass sees x0 = x1 = 19999 (20000 × ~1.0). With U[21] ~1.0 and
  // U[16] = 0, g0 = 19998 and s2 = a4 = 19998; row 0 is R((g0 + s2) · U[1]) of the exact 39996,
  // 19998. A wrapped sum (-25540) would give -12770: 2·U[1] = 32768 apart (mod 65536).
  u[24] = 0x7FFF, u[21] = 0x7FFF, u[1] = 0x4000, u[2] = 0;
  u[3] = 2, u[4] = 0, u[5] = 0, u[6] = 0, u[7] = 0, u[12] = 0x7FFF, u[14] = 0x8000;
  coefficient(0, 0, ZZ_DC, 20000);
  coefficient(0, 0, ZZ_ROW1, 20000);
  job_record(1, 2);
  run_task();
  EXPECT_EQ(pixel(0, 0, 0), 19998);
  EXPECT_EQ(pixel(0, 5, 7), 19998) << "row 7 with U[2] = 0 is the same sum";
}

TEST_F(Jpeg, MacroblockWalk) {
  struct Case {
    uint32_t macroblocks;
    bool signal0;
    uint32_t decoded;
  } cases[] = {{1, false, 1}, {3, false, 3}, {3, true, 1}, {0, false, 0}};
  for (const Case& c : cases) {
    SetUp();
    for (uint32_t m = 0; m < 4; ++m) coefficient(m, 0, ZZ_DC, 800);
    for (uint32_t m = 0; m < 4; ++m) coefficient(m, 0, 1, 1234);  // marks undecoded data (pixel 1)
    job_record(c.macroblocks, 2);
    if (c.signal0) fh::state().sp[SP_STATUS] = 0x80;
    run_task();
    for (uint32_t m = 0; m < 4; ++m)
      EXPECT_EQ(pixel(m, 1, 0) == 1234, m >= c.decoded) << c.macroblocks << " " << m;
  }
}

TEST_F(Jpeg, FaultCases) {
  struct Case {
    uint32_t flags, mode, data_size;
    const char* warn;  // null: decodes
  } cases[] = {
      {1, 2, 24, "jpg_uncompress: !flags"},
      {0, 0, 24, "h==0"},
      {0, 1, 24, "[RSP] jpg_uncompress: mode 1 not supported, task skipped"},
      {0, 4, 24, "[RSP] jpg_uncompress: mode 4 not supported, task skipped"},
      {0, 2, 0x10000, nullptr},  // a long data size copies the 24-byte record only
  };
  for (const Case& c : cases) {
    SetUp();
    coefficient(0, 0, ZZ_DC, 800, c.mode);
    coefficient(0, 0, 1, 1234, c.mode);
    coefficient(1, 0, 1, 1234, c.mode);
    job_record(2, c.mode);
    constants();
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(fh::state().rdram),
                                reinterpret_cast<uint8_t*>(fh::state().rdram) + 0x30000);
    run_task(c.flags, c.data_size);
    if (c.warn) {
      EXPECT_EQ(warns(c.warn), c.mode == 0 ? 2u : 1u) << c.warn;
      EXPECT_EQ(std::memcmp(before.data(), fh::state().rdram, before.size()), 0) << c.warn;
    } else {
      EXPECT_NE(pixel(0, 1, 0), 1234);
      EXPECT_NE(pixel(1, 1, 0), 1234);
    }
  }
}

TEST_F(Jpeg, CountBoundedByRdram) {
  // 0x80000 macroblocks of 768 bytes would cover RDRAM 48 times; the decoder stops after one pass
  // (10922 macroblocks), so the first macroblock is decoded once: its pixels are not decoded again.
  coefficient(0, 0, ZZ_DC, 800);
  job_record(0x80000, 2);
  run_task();
  EXPECT_EQ(pixel(0, 0, 0), 12 * 2048 | 12 * 64 | 12 * 2 | 1) << "Y 100 without chroma";
}

TEST_F(Jpeg, PictureAndTablesAtTheTopOfRdram) {
  const uint32_t words[6] = {0x7FFF00, 5, 2, 0x7FFFF0, 0xFFFFFFFF, 0x7FFFFE};
  for (uint32_t i = 0; i < 6; ++i) fh::rdram_w32(JOB + 4 * i, words[i]);
  for (uint32_t a = 0x7FF000; a < 0x800000; a += 4) fh::rdram_w32(a, 0x7FFF8001);
  u[0] = -1;
  run_task();
  EXPECT_TRUE(fh::guards_intact());
}

}  // namespace
