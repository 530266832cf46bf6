// ROM loading: byte orders, compression, hash, header copy, cache, country table, file names.
#include <gtest/gtest.h>
#include <array>

#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "core/core_state.h"
#include "core/md5.h"
#include "core/rom.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

std::string md5_hex(const std::vector<uint8_t>& bytes) {
  md5_context c;
  md5_init(&c);
  md5_update(&c, bytes.data(), int32_t(bytes.size()));
  uint8_t d[16];
  md5_final(&c, d);
  std::string s;
  for (uint8_t b : d) s += fmt::format("{:02X}", b);
  return s;
}

bool log_has(const std::string& needle) {
  const auto lines = headless::log_lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; });
}

class RomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::init();
    headless::clear_log();
    rom_cache_clear();
    headless::config().core.rom_cache_size = 0;
    headless::config().core.use_summercart = 0;
    dir_ = test_paths::scratch_dir("core-rom");
  }
  std::filesystem::path dir_;
};

TEST(Md5, RfcVectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(md5_hex(std::vector<uint8_t>(text, text + std::strlen(text))), want) << text;
  }
  // Updates in pieces, including lengths of 0 and below, give the same digest.
  md5_context c;
  md5_init(&c);
  const char* t = "message digest";
  md5_update(&c, reinterpret_cast<const uint8_t*>(t), 3);
  md5_update(&c, reinterpret_cast<const uint8_t*>(t), 0);
  md5_update(&c, reinterpret_cast<const uint8_t*>(t), -5);
  md5_update(&c, reinterpret_cast<const uint8_t*>(t) + 3, 11);
  uint8_t d[16];
  md5_final(&c, d);
  EXPECT_EQ(d[0], 0xF9);
  EXPECT_EQ(d[15], 0xD0);
}

TEST_F(RomTest, FiveVariantsGiveOneImageHeaderAndHash) {
  const std::vector<uint8_t> z64 = rom_fixture::make({});
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> variants = {
      {"demo.z64", z64},
      {"demo.v64", rom_fixture::to_v64(z64)},
      {"demo.n64", rom_fixture::to_n64(z64)},
      {"demo.z64.gz", rom_fixture::gzip(z64)},
      {"demo.z64.lz4", rom_fixture::lz4(z64)},
  };
  const std::string want_md5 = md5_hex(z64);
  for (const auto& [name, bytes] : variants) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(rom_load(rom_fixture::write(dir_ / name, bytes)));
    EXPECT_EQ(rom_size, z64.size());
    EXPECT_EQ(std::string(rom_md5_text), want_md5);
    EXPECT_EQ(headless::ctx().rom, reinterpret_cast<uint32_t*>(rom));
    // Header copy: native order, reserved words cleared, name cut.
    EXPECT_EQ(rom_header_copy[0], 0x80);
    EXPECT_EQ(rom_header()->crc1, 0x78563412u);  // bytes 12 34 56 78 read as a host number
    EXPECT_EQ(rom_header()->reserved_1[0], 0u);
    EXPECT_EQ(rom_header()->reserved_2, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(rom_header()->name), "DEMO ROM");
    // The image holds host-order words: the word at 4k is the big-endian word at file offset 4k.
    const auto* words = reinterpret_cast<const uint32_t*>(rom);
    EXPECT_EQ(words[0], 0x80371240u);
    EXPECT_EQ(words[0x1000 / 4], uint32_t(0x1000 * 2654435761u));
    EXPECT_EQ(words[0x40 / 4], 0x09000010u);
  }
}

TEST_F(RomTest, RejectsWhatIsNotARom) {
  // A gzip file holding no ROM.
  std::vector<uint8_t> text(8192, 'x');
  EXPECT_FALSE(rom_load(rom_fixture::write(dir_ / "text.gz", rom_fixture::gzip(text))));
  EXPECT_TRUE(log_has("wrong file format!"));
  EXPECT_EQ(rom, nullptr);
  EXPECT_EQ(headless::ctx().rom, nullptr);

  // A native header followed by the wrong magic, an empty file, a missing file, corrupt gzip.
  std::vector<uint8_t> bad = rom_fixture::make({});
  bad[2] = 0x13;
  EXPECT_FALSE(rom_load(rom_fixture::write(dir_ / "bad.z64", bad)));
  EXPECT_FALSE(rom_load(rom_fixture::write(dir_ / "empty.z64", {})));
  EXPECT_FALSE(rom_load(dir_ / "missing.z64"));
  std::vector<uint8_t> gz = rom_fixture::gzip(rom_fixture::make({}));
  gz.resize(gz.size() / 2);
  EXPECT_FALSE(rom_load(rom_fixture::write(dir_ / "cut.gz", gz)));
  std::vector<uint8_t> l4 = rom_fixture::lz4(rom_fixture::make({}));
  l4.resize(l4.size() / 2);
  EXPECT_FALSE(rom_load(rom_fixture::write(dir_ / "cut.lz4", l4)));

  // Shorter than the 4096 bytes of header and boot code: not a ROM, nothing read past the end.
  std::vector<uint8_t> tiny = rom_fixture::make({});
  tiny.resize(4095);
  EXPECT_FALSE(rom_load(rom_fixture::write(dir_ / "tiny.z64", tiny)));
}

TEST_F(RomTest, OddSizeIsPaddedToWholeWords) {
  std::vector<uint8_t> z64 = rom_fixture::make({});
  z64.resize(0x2003);
  z64[0x2000] = 0xAA, z64[0x2001] = 0xBB, z64[0x2002] = 0xCC;
  for (const auto& bytes : {z64, rom_fixture::to_v64(z64)}) {
    ASSERT_TRUE(rom_load(rom_fixture::write(dir_ / "odd.z64", bytes)));
    EXPECT_EQ(rom_size, 0x2003u);
    EXPECT_EQ(rom_buffer_size, 0x2004u);
    EXPECT_EQ(std::string(rom_md5_text), md5_hex(z64));
  }
  // The last, partial word reads as AA BB CC 00 in big-endian order.
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(rom)[0x2000 / 4], 0xAABBCC00u);
}

TEST_F(RomTest, DecompressionIsCapped) {
  // 80 MiB of zeros compress to almost nothing; the output is refused past the cap.
  const std::vector<uint8_t> big(80u << 20, 0);
  const std::vector<uint8_t> gz = rom_fixture::gzip(big), l4 = rom_fixture::lz4(big);
  ASSERT_LT(gz.size(), 1u << 20);
  EXPECT_TRUE(auto_decompress(gz, 1000).empty());
  EXPECT_TRUE(auto_decompress(l4, 1000).empty());
  // Within a caller's own cap it works, growing from a tiny first guess.
  EXPECT_EQ(auto_decompress(gz, 1, 96u << 20).size(), big.size());
  EXPECT_EQ(auto_decompress(l4, 1, 96u << 20).size(), big.size());
  const std::vector<uint8_t> small(5000, 7);
  EXPECT_TRUE(auto_decompress(rom_fixture::gzip(small), 16, 4999).empty());
  EXPECT_EQ(auto_decompress(rom_fixture::gzip(small), 16, 5000), small);
  // Anything else comes back as it is.
  EXPECT_EQ(auto_decompress(small, 16), small);
}

TEST_F(RomTest, CacheOfOneKeepsTheFirstRom) {
  headless::config().core.rom_cache_size = 1;
  const auto a = rom_fixture::make({.name = "ROM A", .crc1 = 0xAAAAAAAA});
  const auto b = rom_fixture::make({.name = "ROM B", .crc1 = 0xBBBBBBBB, .size = 0x3000});
  const auto pa = rom_fixture::write(dir_ / "a.z64", a), pb = rom_fixture::write(dir_ / "b.z64", b);
  ASSERT_TRUE(rom_load(pa));
  EXPECT_TRUE(log_has("[Core] Putting ROM in cache... (0/1 full)"));
  headless::clear_log();
  ASSERT_TRUE(rom_load(pb));
  EXPECT_FALSE(log_has("Putting ROM in cache"));
  // The file of A is gone: only the cache can answer.
  std::filesystem::remove(pa);
  headless::clear_log();
  ASSERT_TRUE(rom_load(pa));
  EXPECT_TRUE(log_has("[Core] Loading cached ROM..."));
  EXPECT_EQ(rom_size, a.size());
  EXPECT_EQ(std::string(rom_md5_text), md5_hex(a));
  EXPECT_STREQ(reinterpret_cast<const char*>(rom_header()->name), "ROM A");
  EXPECT_EQ(std::memcmp(rom, rom_fixture::to_n64(a).data(), a.size()), 0);  // host-order words

  // Loading an image of the same size again (a reset) keeps the buffer, so earlier pointers stay valid.
  const uint8_t* before = rom;
  ASSERT_TRUE(rom_load(pa));
  EXPECT_EQ(rom, before);

  // A hit with the SD-card cartridge on still gets the 64 MiB buffer it writes into.
  headless::config().core.use_summercart = 1;
  ASSERT_TRUE(rom_load(pa));
  EXPECT_EQ(rom_buffer_size, rom_summercart_buffer_size);
  EXPECT_EQ(rom_size, a.size());
  rom[rom_summercart_buffer_size - 1] = 1;  // writable to its end (the sanitizers check the bound)
}

TEST_F(RomTest, CountryTable) {
  struct Case {
    uint16_t code;
    const char* name;
    uint32_t vis;
    CoreSystemType system;
    bool warning;
  };
  const Case cases[] = {
      {0x0000, "Demo", 60, CoreSystemType::PAL, true},   {0x0020, "Europe", 60, CoreSystemType::PAL, true},
      {0x0037, "Beta", 60, CoreSystemType::NTSC, false}, {0x0041, "USA/Japan", 60, CoreSystemType::NTSC, false},
      {0x0044, "Germany", 50, CoreSystemType::PAL, false}, {0x0045, "USA", 60, CoreSystemType::NTSC, false},
      {0x004A, "Japan", 60, CoreSystemType::NTSC, false},  {0x0050, "Europe", 50, CoreSystemType::PAL, false},
      {0x0055, "Australia", 50, CoreSystemType::PAL, false}, {0x0059, "Australia", 50, CoreSystemType::PAL, false},
      {0x004B, "Unknown (75)", 60, CoreSystemType::PAL, true}, {0x1244, "Germany", 50, CoreSystemType::PAL, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vr_country_code_to_country_name(c.code), c.name);
    EXPECT_EQ(vr_get_vis_per_second(c.code), c.vis);
    headless::clear_log();
    ASSERT_TRUE(rom_load(rom_fixture::write(dir_ / "c.z64", rom_fixture::make({.country = c.code}))));
    EXPECT_EQ(rom_system_type, c.system);
    EXPECT_EQ(rom_header()->country_code, c.code);
    EXPECT_EQ(log_has(fmt::format("Unknown ccode: {:#06x}. Assuming PAL.", c.code)), c.warning);
  }
  EXPECT_TRUE(log_has("Unknown ccode: 0x1244") == false);
}

TEST_F(RomTest, InternalNameIsCutAtTheFirstPairOfBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"ABC  DEF", "ABC"},
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
      {"A B C D", "A B C D"},
      {"ABCDEFGHIJKLMNOPQRS ", "ABCDEFGHIJKLMNOPQRS "},
  };
  for (const auto& [raw, want] : cases) {
    ASSERT_TRUE(rom_load(rom_fixture::write(dir_ / "n.z64", rom_fixture::make({.name = raw}))));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rom_header()->name), strnlen(reinterpret_cast<const char*>(rom_header()->name), 20)), want);
  }
}

TEST(RomHeader, ByteswapHeader) {
  std::vector<uint8_t> z64 = rom_fixture::make({});
  z64.resize(64);
  for (auto bytes : {rom_fixture::to_v64(z64), rom_fixture::to_n64(z64), z64}) {
    vr_byteswap_header(bytes.data());
    EXPECT_EQ(bytes, z64);
  }
  std::vector<uint8_t> other(64, 0x12);
  vr_byteswap_header(other.data());
  EXPECT_EQ(other, std::vector<uint8_t>(64, 0x12));
}

TEST(RomHeader, SafeFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"ABC USA.eep", "ABC USA.eep"},
      {"../../evil USA.eep", ".._.._evil USA.eep"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {"..", "__"},
      {"CON", "CON_"},
      {"nul.eep", "nul_.eep"},
      {"tab\there\x01\x7f\xff", "tab_here___"},
  };
  for (const auto& [raw, want] : cases) EXPECT_EQ(rom_safe_file_name(raw), want) << raw;
}

// Plain-ASCII names keep the text they have always had in file names; any other name gets a hash of
// its 20 bytes, so names the safe mapping makes equal stay apart.
TEST(RomHeader, FileNameStems) {
  const auto field = [](std::string_view bytes) {
    std::array<uint8_t, 20> f{};
    std::memcpy(f.data(), bytes.data(), std::min<size_t>(bytes.size(), 20));
    return f;
  };
  const auto plain = field("SUPER GAME          "), with_nul = field("SHORT");
  EXPECT_EQ(rom_file_name_stem("SUPER GAME", plain.data()), "SUPER GAME");
  EXPECT_EQ(rom_file_name_stem("SHORT", with_nul.data()), "SHORT");
  const auto a = field("\x82\xA0\x82\xA2"), b = field("\x82\xA6\x82\xA8"),
             ctl = field(
                 "A\x01"
                 "B");
  const std::string sa = rom_file_name_stem("____", a.data()), sb = rom_file_name_stem("____", b.data());
  EXPECT_NE(sa, sb);
  for (const std::string& stem : {sa, sb, rom_file_name_stem("A_B", ctl.data())}) {
    EXPECT_EQ(stem.size(), stem.find('-') + 9) << stem;
    EXPECT_EQ(stem.find_first_not_of("0123456789abcdef", stem.find('-') + 1), std::string::npos) << stem;
  }
  EXPECT_EQ(sa, rom_file_name_stem("____", a.data())) << "the same on every call";
}

}  // namespace
