// Cartridge save chips: the FlashRAM command model and its file, SRAM selection, savestate records.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/core_state.h"
#include "core/emu_run.h"
#include "core/flashram.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/rcp/rcp.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

class Saves : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::init();
    headless::clear_log();
    dir_ = test_paths::scratch_dir("core-saves");
    ASSERT_TRUE(flashram_file.open(dir_ / "t.fla"));
    ASSERT_TRUE(sram_file.open(dir_ / "t.sra"));
    flashram_reset_state();
    access_result = &result_;
  }
  void TearDown() override {
    flashram_file.close();
    sram_file.close();
  }
  void command(uint32_t word, uint32_t address = 0xA8010000) {
    access_address = address;
    access_word = word;
    write_flashram_command();
  }
  uint32_t status_load(uint32_t address = 0xA8000000) {
    result_ = 0xDEAD;
    access_address = address;
    read_flashram_status();
    return uint32_t(result_);
  }
  bool logged(const std::string& line) {
    const auto l = headless::log_lines();
    return std::find(l.begin(), l.end(), line) != l.end();
  }
  std::filesystem::path dir_;
  uint64_t result_ = 0;
};

TEST_F(Saves, IdentifyEraseAndProgram) {
  command(0xE1000000);
  EXPECT_EQ(status_load(), 0x11118001u);
  EXPECT_EQ(use_flashram, 1);

  // Erase page 3: bytes 0x180-0x1FF become FF and nothing else.
  command(0x4B000003);
  command(0x78000000);
  command(0xD2000000);
  std::vector<uint8_t> file = rom_fixture::read(dir_ / "t.fla");
  ASSERT_EQ(file.size(), FLASHRAM_SIZE);
  for (size_t i = 0; i < file.size(); ++i) ASSERT_EQ(file[i], (i >= 0x180 && i < 0x200) ? 0xFF : 0) << i;

  // Program page 1 from RDRAM 0x1000: write mode, the DMA records the address, select, execute.
  for (uint32_t i = 0; i < 32; ++i) rdram[0x1000 / 4 + i] = 0x01020304u + i;
  command(0xB4000000);
  pi_register.pi_dram_addr_reg = 0x1000;
  dma_write_flashram();
  command(0xA5000001);
  command(0xD2000000);
  file = rom_fixture::read(dir_ / "t.fla");
  uint32_t w;
  std::memcpy(&w, &file[0x80], 4);
  EXPECT_EQ(w, 0x01020304u);  // host-order words, as the chip buffer holds them

  // Read it back by DMA: cartridge address 0x08000040 is chip offset 0x80 (16-bit units).
  command(0xF0000000);
  pi_register.pi_cart_addr_reg = 0x08000040;
  pi_register.pi_dram_addr_reg = 0x2000;
  pi_register.pi_wr_len_reg = 127;
  dma_read_flashram();
  EXPECT_EQ(rdram[0x2000 / 4], 0x01020304u);
  EXPECT_EQ(rdram[0x2000 / 4 + 31], 0x01020304u + 31);
  EXPECT_EQ(rdram[0x2000 / 4 + 32], 0u);

  // Status by DMA: the doubleword, high word first.
  command(0xE1000000);
  pi_register.pi_dram_addr_reg = 0x3000;
  dma_read_flashram();
  EXPECT_EQ(rdram[0x3000 / 4], 0x11118001u);
  EXPECT_EQ(rdram[0x3000 / 4 + 1], 0x00C20000u);
}

TEST_F(Saves, MisuseIsLoggedOrStops) {
  command(0x12345678);
  EXPECT_TRUE(logged("warn: unknown flashram command:0x12345678"));
  EXPECT_EQ(status_load(0xA8000004), 0xDEADu);  // non-zero offset: load left alone
  EXPECT_TRUE(logged("error: unknown read in read_flashram_status"));

  headless::clear_log();
  command(0xF0000000);
  command(0xD2000000);  // execute in read mode
  EXPECT_TRUE(logged("dialog: Critical Error: A critical emulation error has occured: Unknown flashram command "
                     "with mode 0x0003.\n\nEmulation will now stop."));

  // Once the game used SRAM, the FlashRAM is out of the picture.
  use_flashram = -1;
  headless::clear_log();
  status_load();
  EXPECT_TRUE(logged("error: unknown read in read_flashram_status"));
}

TEST_F(Saves, SramFileIsReadClearedAndWrittenWhole) {
  for (size_t i = 0; i < SRAM_SIZE; ++i) sram[i] = 0x77;  // what a previous game left
  sram_read_file();
  EXPECT_EQ(std::vector<uint8_t>(sram, sram + SRAM_SIZE), std::vector<uint8_t>(SRAM_SIZE, 0));
  sram[5] = 9;
  sram_write_file();
  EXPECT_EQ(rom_fixture::read(dir_ / "t.sra").size(), SRAM_SIZE);
  sram[5] = 0;
  sram_read_file();
  EXPECT_EQ(sram[5], 9);
}

TEST_F(Saves, StateRecord) {
  command(0xB4000000);
  pi_register.pi_dram_addr_reg = 0x1230;
  dma_write_flashram();
  command(0xA5000002);
  uint8_t rec[FLASHRAM_STATE_SIZE];
  flashram_save_state(rec);
  flashram_reset_state();
  flashram_load_state(rec);
  uint8_t again[FLASHRAM_STATE_SIZE];
  flashram_save_state(again);
  EXPECT_EQ(std::memcmp(rec, again, sizeof rec), 0);
  int32_t used;
  std::memcpy(&used, rec, 4);
  EXPECT_EQ(used, 1);

  const auto with = [](uint32_t erase, uint32_t pointer) {
    uint8_t r[FLASHRAM_STATE_SIZE] = {};
    std::memcpy(r + 16, &erase, 4);
    std::memcpy(r + 20, &pointer, 4);
    return flashram_state_valid(r);
  };
  EXPECT_TRUE(with(0x1FF80, 0x7FFF80));
  EXPECT_FALSE(with(0x1FF81, 0));
  EXPECT_FALSE(with(0, 0x7FFF81));
}

// A start makes a missing FlashRAM file as a blank chip reads: 128 KiB of 0xFF (an erased page reads
// so too). Files that exist, even empty or short ones, are left byte for byte, and the other save
// files are still made empty.
TEST(SaveFilesMadeNew, FlashRamFileReadsLikeABlankChip) {
  headless::init();
  const auto rom = test_paths::data_dir() / "roms" / "hello.z64";
  if (!std::filesystem::exists(rom)) GTEST_SKIP() << rom << " is not built (the test-ROM toolchain is missing)";
  const auto run_in = [&](const std::filesystem::path& saves) {
    headless::RunOptions o;
    o.rom = rom;
    o.core_type = 2;
    o.saves_dir = saves;
    return headless::run(o).start_result;
  };
  const auto files_in = [](const std::filesystem::path& saves) {
    std::map<std::string, std::filesystem::path> by_extension;
    for (const auto& e : std::filesystem::directory_iterator(saves)) by_extension[e.path().extension().string()] = e.path();
    return by_extension;
  };
  const std::filesystem::path root = test_paths::scratch_dir("core-saves-new");
  ASSERT_EQ(run_in(root / "new"), CoreResult::res_ok);
  auto made = files_in(root / "new");
  ASSERT_EQ(made.count(".fla"), 1u);
  EXPECT_EQ(rom_fixture::read(made[".fla"]), std::vector<uint8_t>(FLASHRAM_SIZE, 0xFF));
  for (const char* other : {".eep", ".sra", ".mpk"}) {
    ASSERT_EQ(made.count(other), 1u) << other;
    EXPECT_EQ(std::filesystem::file_size(made[other]), 0u) << other;
  }

  const std::vector<std::vector<uint8_t>> existing = {{}, std::vector<uint8_t>(16, 0x12),
                                                      std::vector<uint8_t>(FLASHRAM_SIZE, 0x00)};
  for (size_t k = 0; k < existing.size(); ++k) {
    const std::filesystem::path saves = root / ("existing" + std::to_string(k));
    std::filesystem::create_directories(saves);
    const std::filesystem::path fla = saves / made[".fla"].filename();
    rom_fixture::write(fla, existing[k]);
    ASSERT_EQ(run_in(saves), CoreResult::res_ok);
    EXPECT_EQ(rom_fixture::read(fla), existing[k]) << "case " << k;
  }
}

}  // namespace
