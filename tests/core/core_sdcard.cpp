// The SD-card cartridge: unlock key, commands, SD transfers against a generated VHD, SD state files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "config/config.h"
#include "core/core_state.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/rom.h"
#include "core/summercart.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

constexpr uint32_t REG = 0x1FFF0000, KEY = REG + 0x10, CMD = REG, DATA0 = REG + 4, DATA1 = REG + 8, ID = REG + 0xC;

// A fixed VHD: `sectors` of data (byte i of the disk = i * 7 + i / 512), then the footer.
std::vector<uint8_t> make_vhd(uint32_t sectors, uint32_t type = 2) {
  std::vector<uint8_t> v(size_t(sectors) * 512 + 512);
  for (size_t i = 0; i < size_t(sectors) * 512; ++i) v[i] = uint8_t(i * 7 + i / 512);
  uint8_t* f = &v[size_t(sectors) * 512];
  std::memcpy(f, "conectix", 8);
  const uint64_t size = uint64_t(sectors) * 512;
  for (int i = 0; i < 8; ++i) f[40 + i] = uint8_t(size >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) f[60 + i] = uint8_t(type >> (24 - 8 * i));
  return v;
}

class SdCard : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::init();
    headless::clear_log();
    dir_ = test_paths::scratch_dir("core-sdcard");
    headless::set_saves_folder(dir_);  // the card is "card.vhd" in the saves folder
    card_ = dir_ / "card.vhd";
    rom_fixture::write(card_, make_vhd(64));
    summercart_reset_buffer();
  }
  void unlock() {
    summercart_write_reg(KEY, 0x5F554E4C);
    summercart_write_reg(KEY, 0x4F434B5F);
  }
  uint32_t command(char letter, uint32_t d0, uint32_t d1) {
    summercart_write_reg(DATA0, d0);
    summercart_write_reg(DATA1, d1);
    summercart_write_reg(CMD, uint32_t(letter));
    return summercart_read_reg(CMD);
  }
  // Emulated byte `i` of the transfer buffer.
  uint8_t buffer_byte(uint32_t i) { return summercart_buffer()[i ^ 3]; }
  bool dialog(const std::string& title, const std::string& text) {
    const auto l = headless::log_lines();
    return std::find(l.begin(), l.end(), "dialog: " + title + ": " + text) != l.end();
  }
  std::filesystem::path dir_, card_;
};

TEST_F(SdCard, UnlockSequence) {
  EXPECT_EQ(summercart_read_reg(ID), 0u);
  summercart_write_reg(KEY, 0x5F554E4C);
  summercart_write_reg(KEY, 0x12345678);  // anything else between the halves resets
  summercart_write_reg(KEY, 0x4F434B5F);
  EXPECT_EQ(summercart_read_reg(ID), 0u);
  unlock();
  EXPECT_EQ(summercart_read_reg(ID), SC_IDENTIFIER);
  summercart_write_reg(KEY, 0xFFFFFFFF);
  EXPECT_EQ(summercart_read_reg(ID), 0u);
  summercart_write_reg(DATA0, 7);  // ignored while locked
  unlock();
  EXPECT_EQ(summercart_read_reg(DATA0), 0u);
}

TEST_F(SdCard, Commands) {
  unlock();
  EXPECT_EQ(command('C', 1, 5), 0u);
  EXPECT_EQ(summercart_read_reg(DATA1), 0u);  // the previous flag
  EXPECT_TRUE(summercart_rom_write_enabled());
  EXPECT_EQ(command('c', 1, 0), 0u);
  EXPECT_EQ(summercart_read_reg(DATA1), 1u);
  EXPECT_EQ(command('c', 2, 0), SC_STATUS_ERROR);
  EXPECT_EQ(command('x', 0, 0), SC_STATUS_ERROR);
  EXPECT_EQ(command('i', 0, 4), 0u);
  EXPECT_EQ(command('i', 0, 9), SC_STATUS_ERROR);
  // Byte and halfword lanes of the register loads count from the word's low end.
  summercart_write_reg(DATA0, 0x11223344);
  uint64_t result = 0;
  access_result = &result;
  access_address = 0xBFFF0004 + 1;
  read_sc_regb();
  EXPECT_EQ(result, 0x33u);
  access_address = 0xBFFF0004 + 2;
  read_sc_regh();
  EXPECT_EQ(result, 0x1122u);
}

TEST_F(SdCard, SdReadIntoTheBufferAndTheRom) {
  unlock();
  const std::vector<uint8_t> disk = make_vhd(64);
  EXPECT_EQ(command('I', 2, 0), 0u);  // from sector 2
  EXPECT_EQ(command('s', 0x1FFE0000, 16), 0u);
  for (uint32_t i : {0u, 1u, 511u, 8191u}) EXPECT_EQ(buffer_byte(i), disk[1024 + i]) << i;
  summercart_reset_buffer();
  unlock();
  EXPECT_EQ(command('s', 0x1FFE0000, 17), SC_STATUS_ERROR);  // past the buffer: nothing copied
  EXPECT_EQ(buffer_byte(0), 0);
  EXPECT_EQ(command('I', 60, 0), 0u);
  EXPECT_EQ(command('s', 0x1FFE0000, 5), SC_STATUS_ERROR);  // past the disk's end, silently
  EXPECT_TRUE(headless::log_lines().empty());

  // Into ROM space with byte swapping: card bytes 0 1 2 3 become emulated bytes 1 0 3 2.
  headless::config().core.use_summercart = 1;
  const auto rom_path = rom_fixture::write(dir_ / "r.z64", rom_fixture::make({}));
  ASSERT_TRUE(rom_load(rom_path));
  EXPECT_EQ(command('I', 0, 0), 0u);
  EXPECT_EQ(command('i', 0, 4), 0u);
  EXPECT_EQ(command('s', 0x10000000, 1), 0u);
  const uint8_t* r = rom;
  EXPECT_EQ(r[1 ^ 3], disk[0]);
  EXPECT_EQ(r[0 ^ 3], disk[1]);
  EXPECT_EQ(r[3 ^ 3], disk[2]);
  EXPECT_EQ(r[2 ^ 3], disk[3]);
  headless::config().core.use_summercart = 0;
}

TEST_F(SdCard, SdWriteAndImageErrors) {
  unlock();
  for (uint32_t i = 0; i < 512; ++i) summercart_buffer()[i ^ 3] = uint8_t(0xF0 ^ i);
  EXPECT_EQ(command('I', 3, 0), 0u);
  EXPECT_EQ(command('S', 0x1FFE0000, 1), 0u);
  const std::vector<uint8_t> disk = rom_fixture::read(card_);
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(disk[3 * 512 + i], uint8_t(0xF0 ^ i));
  EXPECT_EQ(disk.size(), 64u * 512 + 512);

  rom_fixture::write(card_, make_vhd(8, 3));
  EXPECT_EQ(command('s', 0x1FFE0000, 1), SC_STATUS_ERROR);
  EXPECT_TRUE(dialog("SD read error", "Invalid VHD type: must be a fixed disk."));
  std::filesystem::remove(card_);
  EXPECT_EQ(command('S', 0x1FFE0000, 1), SC_STATUS_ERROR);
  EXPECT_TRUE(dialog("SD write error", "Could not open SD image file."));
}

TEST_F(SdCard, StateFileRoundTripAndABrokenOneLosesNothing) {
  unlock();
  command('I', 5, 0);
  const auto state = dir_ / "x.sd";
  ASSERT_TRUE(summercart_save_sd_state(state));
  EXPECT_EQ(std::filesystem::file_size(state), 64u * 512 + SC_STATE_SIZE + 512);
  const std::vector<uint8_t> original = rom_fixture::read(card_);

  // Change the card and the cartridge, then load the state: both come back.
  rom_fixture::write(card_, make_vhd(64, 2));
  std::vector<uint8_t> changed = rom_fixture::read(card_);
  changed[100] ^= 0xFF;
  rom_fixture::write(card_, changed);
  summercart_reset_buffer();
  ASSERT_TRUE(summercart_load_sd_state(state));
  EXPECT_EQ(rom_fixture::read(card_), original);
  EXPECT_EQ(summercart_read_reg(ID), SC_IDENTIFIER);  // unlocked again, as saved

  // A truncated state file is refused before the card image is touched.
  std::vector<uint8_t> cut = rom_fixture::read(state);
  cut.erase(cut.begin(), cut.begin() + 512);
  rom_fixture::write(state, cut);
  rom_fixture::write(card_, changed);
  EXPECT_FALSE(summercart_load_sd_state(state));
  EXPECT_TRUE(dialog("Load error", "Invalid SD state file."));
  EXPECT_EQ(rom_fixture::read(card_), changed);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "card.vhd.loading"));
}

#ifndef _WIN32
// Cards past 2 GiB: offsets are 64-bit. The image is sparse, so the test costs no disk space.
TEST_F(SdCard, TransfersPastTwoGibibytes) {
  constexpr uint64_t sectors = 6ull << 20;      // 3 GiB
  constexpr uint32_t marker_sector = 5u << 20;  // at 2.5 GiB
  {
    std::ofstream f(card_, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> marker(512);
    for (int i = 0; i < 512; ++i) marker[i] = uint8_t(i ^ 0x5A);
    f.seekp(std::streamoff(uint64_t(marker_sector) * 512));
    f.write(reinterpret_cast<const char*>(marker.data()), 512);
    std::vector<uint8_t> footer = make_vhd(0);
    const uint64_t size = sectors * 512;
    for (int i = 0; i < 8; ++i) footer[40 + i] = uint8_t(size >> (56 - 8 * i));
    f.seekp(std::streamoff(size));
    f.write(reinterpret_cast<const char*>(footer.data()), 512);
    ASSERT_TRUE(f.good());
  }
  unlock();
  EXPECT_EQ(command('I', marker_sector, 0), 0u);
  EXPECT_EQ(command('s', 0x1FFE0000, 1), 0u);
  for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(buffer_byte(i), uint8_t(i ^ 0x5A)) << i;
  // And back: the buffer written one sector further lands there.
  EXPECT_EQ(command('I', marker_sector + 1, 0), 0u);
  EXPECT_EQ(command('S', 0x1FFE0000, 1), 0u);
  std::ifstream f(card_, std::ios::binary);
  f.seekg(std::streamoff(uint64_t(marker_sector + 1) * 512));
  std::vector<uint8_t> back(512);
  f.read(reinterpret_cast<char*>(back.data()), 512);
  EXPECT_EQ(back[1], uint8_t(1 ^ 0x5A));
}
#endif

}  // namespace
