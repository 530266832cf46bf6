// Cartridge saves whose file refuses a write: the user is told once per file which save and why, the
// data stays in memory (later accesses read it, not the stale file) and is written again at the next
// change and at close. A file-size limit of 0 makes every write fail, also for root.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "core/core_state.h"
#include "core/emu_run.h"
#include "core/flashram.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/pif.h"
#include "core/rcp/rcp.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// While it lives, no write may put a byte into a regular file of this process.
class NoFileWrites {
 public:
  NoFileWrites() {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit none = saved_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~NoFileWrites() { setrlimit(RLIMIT_FSIZE, &saved_); }
  NoFileWrites(const NoFileWrites&) = delete;
  NoFileWrites& operator=(const NoFileWrites&) = delete;

 private:
  rlimit saved_{};
};
#endif

// The notices shown through the core's notification service.
std::vector<std::string> save_notices() {
  std::vector<std::string> out;
  for (const std::string& d : headless::log_lines())
    if (d.rfind("dialog: Cartridge save not written: ", 0) == 0) out.push_back(d);
  return out;
}

// One save medium: its file, a change that writes it, and what an access reads back of that change.
struct Medium {
  const char* name;
  const char* file;
  platform::SaveFile* save;
  size_t size;
  std::function<void(uint8_t value)> change;
  std::function<uint8_t()> read_back;
};

uint8_t eeprom_cmd[16];
uint8_t pak_cmd[40];

std::vector<Medium> media() {
  return {
      {"EEPROM", "t.eep", &eeprom_file, 0x800,
       [](uint8_t v) {
         const uint8_t cmd[] = {10, 1, 5, 200, v, v, v, v, v, v, v, v, 0};
         std::memcpy(eeprom_cmd, cmd, sizeof cmd);
         EepromCommand(eeprom_cmd);
       },
       [] {
         const uint8_t cmd[] = {2, 8, 4, 200, 0, 0, 0, 0, 0, 0, 0, 0};
         std::memcpy(eeprom_cmd, cmd, sizeof cmd);
         EepromCommand(eeprom_cmd);
         return eeprom_cmd[4];
       }},
      {"controller pak", "t.mpk", &mempak_file, 0x20000,
       [](uint8_t v) {
         std::memset(pak_cmd, v, sizeof pak_cmd);
         pak_cmd[0] = 35, pak_cmd[1] = 1, pak_cmd[2] = 3, pak_cmd[3] = 0x40, pak_cmd[4] = 0x00;
         internal_controller_command(0, pak_cmd);
       },
       [] {
         std::memset(pak_cmd, 0, sizeof pak_cmd);
         pak_cmd[0] = 3, pak_cmd[1] = 33, pak_cmd[2] = 2, pak_cmd[3] = 0x40, pak_cmd[4] = 0x00;
         internal_controller_command(0, pak_cmd);
         return pak_cmd[5];
       }},
      {"SRAM", "t.sra", &sram_file, 0x8000,
       [](uint8_t v) {
         sram_read_file();
         sram[0x100] = v;
         sram_write_file();
       },
       [] {
         sram_read_file();
         return sram[0x100];
       }},
      {"FlashRAM", "t.fla", &flashram_file, 0x20000,
       [](uint8_t v) {
         // Program page 2 from RDRAM: write mode, the DMA records the address, select the page, execute.
         for (uint32_t i = 0; i < 32; ++i) rdram[0x1000 / 4 + i] = v * 0x01010101u;
         access_address = 0xA8010000;
         access_word = 0xB4000000;
         write_flashram_command();
         pi_register.pi_dram_addr_reg = 0x1000;
         dma_write_flashram();
         access_word = 0xA5000002;
         write_flashram_command();
         access_word = 0xD2000000;
         write_flashram_command();
       },
       [] {
         access_address = 0xA8010000;
         access_word = 0xF0000000;
         write_flashram_command();
         pi_register.pi_cart_addr_reg = 0x08000000 + 0x100 / 2;
         pi_register.pi_dram_addr_reg = 0x2000;
         pi_register.pi_wr_len_reg = 127;
         rdram[0x2000 / 4] = 0;
         dma_read_flashram();
         return uint8_t(rdram[0x2000 / 4]);
       }},
  };
}

class SaveFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::init();
    headless::clear_log();
    dir_ = test_paths::scratch_dir("core-save-failures");
    auto& p = headless::params();
    p.controllers[0] = {1, 0, pak_memory};
    flashram_reset_state();
    memory_init();
  }
  void TearDown() override {
    for (const Medium& m : media()) m.save->close();
  }
  fs::path dir_;
};

#ifndef _WIN32

TEST_F(SaveFailures, RefusedWritesAreToldOnceAndTheDataStaysInMemory) {
  for (const Medium& m : media()) {
    SCOPED_TRACE(m.name);
    const fs::path path = dir_ / m.file;
    rom_fixture::write(path, std::vector<uint8_t>(m.size, 0x11));  // what the file held before
    ASSERT_TRUE(m.save->open(path));
    const size_t notices_before = save_notices().size();
    {
      NoFileWrites refuse;
      m.change(0x5A);
      EXPECT_EQ(m.read_back(), 0x5A) << "the change must not be lost to the stale file";
      m.change(0x6B);
      EXPECT_EQ(m.read_back(), 0x6B);
    }
    const std::vector<std::string> notices = save_notices();
    ASSERT_EQ(notices.size(), notices_before + 1) << "told once for the file";
    const std::string& n = notices.back();
    EXPECT_NE(n.find(std::string("The game's ") + m.name + " save"), std::string::npos) << n;
    EXPECT_NE(n.find(core_path_text(path)), std::string::npos) << n;
    EXPECT_NE(n.find("File too large"), std::string::npos) << n;
    EXPECT_EQ(rom_fixture::read(path), std::vector<uint8_t>(m.size, 0x11)) << "nothing reached the file";

    // The next change writes the whole image, with what the refused writes held.
    m.change(0x6B);
    const std::vector<uint8_t> file = rom_fixture::read(path);
    EXPECT_EQ(std::count(file.begin(), file.end(), uint8_t(0x6B)) > 0, true);
    EXPECT_EQ(m.read_back(), 0x6B);
    EXPECT_EQ(save_notices().size(), notices_before + 1);
    m.save->close();
  }
}

// A run whose file refused a write writes it again when the ROM closes.
TEST_F(SaveFailures, TheCloseWritesWhatTheFileRefused) {
  const fs::path saves = dir_ / "run";
  fs::create_directories(saves);
  core_set_engine_override([] {
    {
      NoFileWrites refuse;
      media()[0].change(0x77);
    }
    core_idle_engine();
  });
  headless::RunOptions o;
  o.rom = test_paths::data_dir() / "roms" / "hello.z64";
  o.saves_dir = saves;
  o.core_type = 2;
  const size_t notices_before = save_notices().size();
  const headless::RunResult r = headless::run(o);
  core_set_engine_override({});
  ASSERT_EQ(r.start_result, CoreResult::res_ok);
  EXPECT_EQ(save_notices().size(), notices_before + 1);
  fs::path eep;
  for (const auto& e : fs::directory_iterator(saves))
    if (e.path().extension() == ".eep") eep = e.path();
  ASSERT_FALSE(eep.empty());
  const std::vector<uint8_t> file = rom_fixture::read(eep);
  ASSERT_EQ(file.size(), 0x800u);
  EXPECT_EQ(file[200 * 8], 0x77);
  EXPECT_EQ(file[200 * 8 + 7], 0x77);
}

#endif

}  // namespace
