// Generated ROMs on the headless host: a game loop that polls controller 1 by SI DMA, then writes the
// sample into EEPROM block 3 and into SRAM by PI DMA; and a FlashRAM erase. The save files are checked
// byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "config/config.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"
#include "tools/headless/headless_host.h"

namespace {

using namespace rom_fixture::mips;
constexpr int zero = 0, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, s0 = 16;
constexpr uint16_t kPolls = 8, kDone = 0x0D0E;

std::vector<uint32_t> poll_program() {
  return {
      /* 0*/ lui(t0, 0xA000),
      // PIF block at 0x1000: filler, read buttons on channel 0 (tx 1, rx 4), end; control byte 1.
      /* 1*/ lui(t1, 0xFF01), ori(t1, t1, 0x0401), sw(t1, 0x1000, t0), sw(zero, 0x1004, t0),
      /* 5*/ lui(t1, 0xFE00), sw(t1, 0x1008, t0), ori(t1, zero, 1), sw(t1, 0x103C, t0),
      /* 9*/ lui(t2, 0xA480),
      // loop: SI DMA to the PIF, then back (the poll), keep the sample and count the polls.
      /*10*/ ori(t1, zero, 0x1000), sw(t1, 0x00, t2), lui(t3, 0x1FC0), ori(t3, t3, 0x07C0), sw(t3, 0x10, t2),
      /*15*/ sw(t1, 0x00, t2), sw(t3, 0x04, t2), lw(t4, 0x1004, t0), sw(t4, 0x2000, t0),
      /*19*/ addiu(s0, s0, 1), sw(s0, 0x2004, t0), ori(t5, zero, kPolls), bne(s0, t5, 22, 10), nop,
      // EEPROM block 3 = the sample twice: channels 0-3 empty, channel 4 write (tx 10, rx 1), end.
      /*24*/ sw(zero, 0x1040, t0), lui(t1, 0x0A01), ori(t1, t1, 0x0503), sw(t1, 0x1044, t0),
      /*28*/ sw(t4, 0x1048, t0), sw(t4, 0x104C, t0), lui(t1, 0x00FE), sw(t1, 0x1050, t0),
      /*32*/ ori(t1, zero, 1), sw(t1, 0x107C, t0), ori(t1, zero, 0x1040), sw(t1, 0x00, t2), sw(t3, 0x10, t2),
      // SRAM: 8 bytes of RDRAM 0x2000 (sample, poll count) to cartridge 0x08000000 by PI DMA.
      /*37*/ lui(t6, 0xA460), ori(t1, zero, 0x2000), sw(t1, 0x00, t6), lui(t1, 0x0800), sw(t1, 0x04, t6),
      /*42*/ ori(t1, zero, 7), sw(t1, 0x08, t6),
      /*44*/ ori(t1, zero, kDone), sw(t1, 0x2008, t0), j_self(46), nop,
  };
}

std::vector<uint32_t> flash_program() {
  return {
      /* 0*/ lui(t0, 0xA801),
      /* 1*/ lui(t1, 0x4B00), ori(t1, t1, 3), sw(t1, 0, t0),  // select page 3
      /* 4*/ lui(t1, 0x7800), sw(t1, 0, t0),                  // erase mode
      /* 6*/ lui(t1, 0xD200), sw(t1, 0, t0),                  // execute
      /* 8*/ lui(t2, 0xA000), ori(t1, zero, kDone), sw(t1, 0x2008, t2), j_self(11), nop,
  };
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

TEST(PollRom, ScriptedInputReachesRdramEepromAndSram) {
  const auto dir = test_paths::scratch_dir("core-poll-rom");
  headless::RunOptions o;
  o.rom = rom_fixture::write(dir / "poll.z64", rom_fixture::make({.name = "POLL", .boot = poll_program()}));
  o.core_type = 2;
  o.until_address = 0x2008;
  o.until_value = kDone;
  o.timeout_ms = 20'000;
  o.saves_dir = dir / "saves";
  o.input = {0x00000001, 0x00020000, 0x7F10C001};  // the last repeats
  std::vector<uint8_t> result;
  const headless::RunResult r = headless::run(o, [&] { result = headless::rdram_bytes(0x2000, 8); });
  ASSERT_EQ(r.reason, headless::StopReason::reached);
  EXPECT_EQ(r.polls, kPolls);

  // The sample as the game reads it: the 4 answer bytes 01 C0 10 7F in console order.
  EXPECT_EQ(result, (std::vector<uint8_t>{0x01, 0xC0, 0x10, 0x7F, 0, 0, 0, kPolls}));
  const std::vector<uint8_t> eep = rom_fixture::read(o.saves_dir / "POLL USA.eep");
  ASSERT_EQ(eep.size(), 2048u);
  for (size_t i = 0; i < eep.size(); ++i) {
    const uint8_t want = (i >= 24 && i < 32) ? std::vector<uint8_t>{0x01, 0xC0, 0x10, 0x7F}[(i - 24) % 4] : 0;
    ASSERT_EQ(eep[i], want) << i;
  }
  // SRAM file: host-order words of the chip, so the first word reads back as the game's word.
  const std::vector<uint8_t> sra = rom_fixture::read(o.saves_dir / "POLL USA.sra");
  ASSERT_EQ(sra.size(), 0x8000u);
  EXPECT_EQ(le32(sra, 0), 0x01C0107Fu);
  EXPECT_EQ(le32(sra, 4), uint32_t(kPolls));
  for (size_t i = 8; i < sra.size(); ++i) ASSERT_EQ(sra[i], 0) << i;
}

TEST(PollRom, FlashRamEraseSequence) {
  const auto dir = test_paths::scratch_dir("core-flash-rom");
  headless::RunOptions o;
  o.rom = rom_fixture::write(dir / "flash.z64", rom_fixture::make({.name = "FLASH", .boot = flash_program()}));
  o.core_type = 2;
  o.until_address = 0x2008;
  o.until_value = kDone;
  o.timeout_ms = 20'000;
  o.saves_dir = dir / "saves";
  // A chip programmed all zeros before (a file made new would read 0xFF everywhere, as erased pages do).
  std::filesystem::create_directories(o.saves_dir);
  rom_fixture::write(o.saves_dir / "FLASH USA.fla", std::vector<uint8_t>(0x20000, 0));
  ASSERT_EQ(headless::run(o).reason, headless::StopReason::reached);
  const std::vector<uint8_t> fla = rom_fixture::read(o.saves_dir / "FLASH USA.fla");
  ASSERT_EQ(fla.size(), 0x20000u);
  for (size_t i = 0; i < fla.size(); ++i) ASSERT_EQ(fla[i], (i >= 0x180 && i < 0x200) ? 0xFF : 0) << i;
}

}  // namespace
