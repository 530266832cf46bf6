// The generated test ROMs, checked byte for byte against what the ROM writer promises: the header,
// the boot stub and its parameters, the boot-code sum that identifies the lockout chip, the program
// at 0x1000, the other two byte orders, the compressed variants, and md5sum's digest.
#include "tests/support/md5.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <lz4frame.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Goes into the header as the entry point and into the boot stub twice, at stub offsets 12 and 20,
// so one change here moves the expected value in both tests.
constexpr uint32_t kProgramBase = 0x80000400;
constexpr size_t kBootStart = 0x40;
constexpr size_t kBootCopiedEnd = 0xFFC;  // DMEM 0xFFC is not loaded from the cartridge
constexpr size_t kProgramStart = 0x1000;
// Image sizes are checked to be whole multiples of this, 1 MiB.
constexpr size_t kImageGranule = 0x100000;

// Boot-code sums by chip; a 6102 is any sum outside this table.
const std::set<uint64_t> kRecognisedSums = {0xCFFB631223, 0xD0027FDF31, 0xD6497E414B, 0xD6D5BE5580,
                                            0x11A49F60E96};
// 6102 falls into the default and gets 0. That 0 is not compared with a sum, because
// BootSumIdentifiesTheChip takes its other branch for a 6102.
uint64_t sum_for_cic(int cic) {
  switch (cic) {
    case 6101: return 0xCFFB631223;
    case 6103: return 0xD6497E414B;
    case 6105: return 0x11A49F60E96;
    case 6106: return 0xD6D5BE5580;
    default: return 0;
  }
}

// What tests/roms/CMakeLists.txt asks for.
struct RomCase {
  // Serves both as the stem of the files read from rom_dir() and as the suffix of the test's name,
  // so it must stay usable as both.
  const char* name;
  int cic;
  char country;
  const char* title;
  uint32_t crc1;
  uint32_t crc2;
  uint8_t version;
};
// These rows must match the ROMs the build generates. The titles cover one that fills the 20-byte
// field exactly ("ABCDEFGHIJKLMNOPQRST") and one with two blanks inside it; cic6106 is the row
// with a version other than 0.
const RomCase kRoms[] = {
    {"hello", 6102, 'E', "QUILLON HELLO", 0x51554C4C, 0x4F4E0001, 0},
    {"cic6101", 6101, 'J', "QUILLON CIC 6101", 0x00006101, 0, 0},
    {"cic6103", 6103, 'K', "QUILLON CIC 6103", 0x00006103, 0, 0},
    {"cic6105", 6105, 'P', "ABCDEFGHIJKLMNOPQRST", 0x00006105, 0, 0},
    {"cic6106", 6106, 'D', "ABC  DEF", 0x00006106, 0, 2},
    {"demo", 6102, 'E', "QUILLON DEMO", 0x44454D4F, 0x00000001, 0},
};

// GoogleTest finds this by argument-dependent lookup and shows the ROM's name for a failing
// parameter, not a dump of the struct's bytes.
void PrintTo(const RomCase& rc, std::ostream* os) { *os << rc.name; }

// A file that cannot be opened is a non-fatal failure and gives an empty vector, since ASSERT_
// cannot be used in a function that returns a value. Callers that index into the result check its
// size first.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path rom_dir() { return test_paths::data_dir() / "roms"; }

// Reads the big-endian word at a byte offset: 80 37 12 40 gives 0x80371240. The caller must make
// sure that at + 3 is inside the vector.
uint32_t be32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void put_be32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

class RomWriter : public ::testing::TestWithParam<RomCase> {
 protected:
  // A failed ASSERT_ here keeps the test body from running, so the bodies may index up to the end
  // of the program in z64 without checking again.
  void SetUp() override {
    const std::string name = GetParam().name;
    z64 = read_file(rom_dir() / (name + ".z64"));
    program = read_file(rom_dir() / (name + ".bin"));
    boot = read_file(rom_dir() / "boot.bin");
    ASSERT_GE(z64.size(), kProgramStart + program.size());
    // The last stub parameter fills bytes 20 to 23, so the stub needs at least 24 bytes for the
    // put_be32 calls in BootStubCarriesItsParameters.
    ASSERT_GT(boot.size(), 24u);
  }
  Bytes z64, program, boot;
};

TEST_P(RomWriter, HeaderIsExactlyWhatWasAskedFor) {
  const RomCase& rc = GetParam();
  // Starting from zeros makes the comparison cover the bytes no line below sets, such as 0x18 to
  // 0x1F: they must be zero in the image.
  Bytes want(64, 0);
  const uint8_t magic[] = {0x80, 0x37, 0x12, 0x40};
  std::copy(std::begin(magic), std::end(magic), want.begin());
  put_be32(want, 0x04, 0x0000000F);  // clock rate
  put_be32(want, 0x08, kProgramBase);  // entry
  put_be32(want, 0x0C, 0x0000144C);  // release
  put_be32(want, 0x10, rc.crc1);
  put_be32(want, 0x14, rc.crc2);
  std::string title = rc.title;
  // Pads with blanks, not zeros: "QUILLON HELLO" has 13 characters and gets 7 blanks. A title over
  // 20 characters would be cut.
  title.resize(20, ' ');
  std::copy(title.begin(), title.end(), want.begin() + 0x20);
  want[0x3B] = 'N';  // cartridge
  want[0x3C] = 'Q';
  want[0x3D] = 'N';
  want[0x3E] = uint8_t(rc.country);
  want[0x3F] = rc.version;
  EXPECT_EQ(Bytes(z64.begin(), z64.begin() + 64), want);
}

TEST_P(RomWriter, BootStubCarriesItsParameters) {
  // The stub is copied unchanged except for its parameter block after the magic "QNBT".
  ASSERT_EQ(std::string(boot.begin() + 8, boot.begin() + 12), "QNBT");
  // The expected stub is the built one with three words replaced, so a change to any other byte
  // fails the comparison.
  Bytes want = boot;
  put_be32(want, 12, kProgramBase);
  // The length is rounded up to a multiple of 8: a program of 13 bytes is stored as 16, one of 16
  // stays 16.
  put_be32(want, 16, uint32_t((program.size() + 7) / 8 * 8));
  put_be32(want, 20, kProgramBase);
  EXPECT_EQ(Bytes(z64.begin() + kBootStart, z64.begin() + kBootStart + boot.size()), want);
}

TEST_P(RomWriter, BootSumIdentifiesTheChip) {
  // The machine sums the 1008 words at DMEM 0x40..0xFFF; the last one stays zero in DMEM, and the
  // writer keeps it zero in the image too, so both views give the same sum.
  EXPECT_EQ(be32(z64, kBootCopiedEnd), 0u);
  // Must be 64 bits wide: 1007 words are added without wrapping, and the expected sums do not fit
  // in 32 bits.
  uint64_t sum = 0;
  for (size_t at = kBootStart; at < kBootCopiedEnd; at += 4) sum += be32(z64, at);
  if (GetParam().cic == 6102)
    EXPECT_EQ(kRecognisedSums.count(sum), 0u) << std::hex << sum;
  else
    EXPECT_EQ(sum, sum_for_cic(GetParam().cic)) << std::hex << sum;

  // Behind the stub there is only filler: all-ones words and at most one remainder word.
  int others = 0;
  // Zero words pass as well; what counts against the limit is a word that is neither zero nor all
  // ones.
  for (size_t at = kBootStart + boot.size(); at < kBootCopiedEnd; at += 4) {
    const uint32_t w = be32(z64, at);
    if (w != 0 && w != 0xFFFFFFFF) ++others;
  }
  EXPECT_LE(others, 1);
}

TEST_P(RomWriter, ProgramFollowsAtOffset0x1000AndTheRestIsZero) {
  // std::equal reads program.size() bytes from z64 without knowing where it ends; the size check
  // in SetUp keeps that inside the image.
  EXPECT_TRUE(std::equal(program.begin(), program.end(), z64.begin() + kProgramStart));
  EXPECT_TRUE(std::all_of(z64.begin() + kProgramStart + program.size(), z64.end(),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(z64.size() % kImageGranule, 0u);
}

TEST_P(RomWriter, OtherByteOrdersNormaliseToTheSameImage) {
  const std::string name = GetParam().name;
  Bytes v64 = read_file(rom_dir() / (name + ".v64"));
  Bytes n64 = read_file(rom_dir() / (name + ".n64"));
  ASSERT_EQ(v64.size(), z64.size());
  ASSERT_EQ(n64.size(), z64.size());
  // The .v64 order swaps the bytes of each pair, so 80 37 12 40 starts as 37 80 40 12; the .n64
  // order reverses each group of four, giving 40 12 37 80.
  EXPECT_EQ(Bytes(v64.begin(), v64.begin() + 4), (Bytes{0x37, 0x80, 0x40, 0x12}));
  EXPECT_EQ(Bytes(n64.begin(), n64.begin() + 4), (Bytes{0x40, 0x12, 0x37, 0x80}));
  // Both loops work in place and need a length divisible by 4, which the whole-MiB image size
  // gives.
  for (size_t i = 0; i < v64.size(); i += 2) std::swap(v64[i], v64[i + 1]);
  for (size_t i = 0; i < n64.size(); i += 4) std::reverse(n64.begin() + i, n64.begin() + i + 4);
  EXPECT_TRUE(v64 == z64);
  EXPECT_TRUE(n64 == z64);
}

TEST_P(RomWriter, CompressedVariantsHoldTheImage) {
  const std::string name = GetParam().name;
  const Bytes gz = read_file(rom_dir() / (name + ".z64.gz"));
  ASSERT_GE(gz.size(), 2u);
  EXPECT_EQ(gz[0], 0x1F);
  EXPECT_EQ(gz[1], 0x8B);
  // One spare byte lets a stream that is one byte too long decompress and then fail the comparison
  // by its length; a longer one fails for lack of space.
  Bytes out(z64.size() + 1);
  size_t got = 0;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ASSERT_NE(d, nullptr);
  const auto r = libdeflate_gzip_decompress(d, gz.data(), gz.size(), out.data(), out.size(), &got);
  libdeflate_free_decompressor(d);
  ASSERT_EQ(r, LIBDEFLATE_SUCCESS);
  // Because the call was given &got, a stream shorter than the buffer still counts as success, so
  // the vector is cut to the real length before comparing.
  out.resize(got);
  EXPECT_TRUE(out == z64);

  const Bytes lz = read_file(rom_dir() / (name + ".z64.lz4"));
  ASSERT_GE(lz.size(), 4u);
  EXPECT_EQ(Bytes(lz.begin(), lz.begin() + 4), (Bytes{0x04, 0x22, 0x4D, 0x18}));
  LZ4F_dctx* ctx = nullptr;
  ASSERT_FALSE(LZ4F_isError(LZ4F_createDecompressionContext(&ctx, LZ4F_VERSION)));
  Bytes frame_out(z64.size() + 1);
  // hint starts at 1 just to enter the loop. LZ4F_decompress returns 0 once the frame is fully
  // decoded, otherwise a hint of how much input it wants next.
  size_t in_pos = 0, out_pos = 0, hint = 1;
  while (hint != 0 && in_pos < lz.size() && out_pos < frame_out.size()) {
    // Both counts go in as the room available and come back as the bytes consumed and produced, so
    // they are set again on each round.
    size_t in_n = lz.size() - in_pos, out_n = frame_out.size() - out_pos;
    hint = LZ4F_decompress(ctx, frame_out.data() + out_pos, &out_n, lz.data() + in_pos, &in_n,
                           nullptr);
    // An error code is a non-zero size_t, so leaving here also makes the check of hint below fail.
    if (LZ4F_isError(hint)) break;
    in_pos += in_n;
    out_pos += out_n;
  }
  // Freed before the ASSERT_, which would return from the test and leak the context.
  LZ4F_freeDecompressionContext(ctx);
  ASSERT_EQ(hint, 0u) << "LZ4 frame incomplete or broken";
  frame_out.resize(out_pos);
  EXPECT_TRUE(frame_out == z64);
}

TEST_P(RomWriter, Md5IsWhatMd5sumPrinted) {
  const std::string name = GetParam().name;
  const Bytes line = read_file(rom_dir() / (name + ".md5"));
  const std::string text(line.begin(), line.end());
  EXPECT_EQ(text, test_md5::hex(z64) + "  " + name + ".z64\n");
}

INSTANTIATE_TEST_SUITE_P(GeneratedRoms, RomWriter, ::testing::ValuesIn(kRoms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TestMd5, KnownAnswers) {
  struct Case {
    std::string in, out;
  };
  // The two digit literals of the last row join into one input of 80 bytes, more than a single
  // 64-byte MD5 block.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      // 56 bytes: the length no longer fits the first padding block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    const Bytes b(c.in.begin(), c.in.end());
    EXPECT_EQ(test_md5::hex(b), c.out) << c.in;
  }
}

}  // namespace
