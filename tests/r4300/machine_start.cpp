// Machine start: CIC detection from the boot code, the post-boot register tables, the engine choice and
// one whole run through r4300_run.
#include "core/r4300/machine_start.h"

#include "core/rom.h"
#include "cpu_fixture.h"

using namespace asm_;

namespace {

class MachineStart : public CpuMachine {
 protected:
  std::vector<std::string> warnings;
  void SetUp() override {
    CpuMachine::SetUp();
    params.log_warn = [this](std::string_view s) { warnings.emplace_back(s); };
  }
  // Fills DMEM 0x40-0xFFF with words summing to `sum`.
  static void craft_boot_code(uint64_t sum) {
    for (uint32_t off = 0x40; off < 0x1000; off += 4) {
      const uint32_t w = static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFF));
      SP_DMEM[off / 4] = w;
      sum -= w;
    }
  }
  static uint64_t u(int n) { return static_cast<uint64_t>(gpr[n]); }
};

TEST_F(MachineStart, CicFromTheBootCodeSum) {
  const std::pair<uint64_t, int> sums[] = {{0xCFFB631223, 1},  {0xD0027FDF31, 1},   {0xD6497E414B, 3},
                                           {0xD6D5BE5580, 6},  {0x11A49F60E96, 5}, {0xD6D5BE5581, 2},
                                           {0, 2}};
  for (auto [sum, cic] : sums) {
    craft_boot_code(sum);
    EXPECT_EQ(machine_detect_cic(SP_DMEM), cic) << std::hex << sum;
  }
}

TEST_F(MachineStart, VideoSystemFromTheCountryLetter) {
  for (char c : std::string("DFIPSUXY")) EXPECT_TRUE(machine_country_is_pal(static_cast<uint8_t>(c))) << c;
  for (char c : std::string("EJKABW\0", 7)) EXPECT_FALSE(machine_country_is_pal(static_cast<uint8_t>(c))) << c;
}

TEST_F(MachineStart, RegisterTablesAreSignExtended) {
  machine_reset_cpu(2, false);
  EXPECT_EQ(u(6), 0xFFFFFFFFA4001F0Cu);
  EXPECT_EQ(u(29), 0xFFFFFFFFA4001FF0u);
  EXPECT_EQ(u(5), 0xFFFFFFFFC95973D5u);   // a1, NTSC CIC 2 (step 7)
  EXPECT_EQ(u(12), 0xFFFFFFFFED10D0B3u);  // t4 (step 8)
  EXPECT_EQ(u(31), 0xFFFFFFFFA4001550u);
  EXPECT_EQ(u(20), 1u);
  EXPECT_EQ(u(24), 3u);
  EXPECT_EQ(cop0[CP0_COUNT], 0x5000u);
  EXPECT_EQ(cop0[CP0_STATUS], 0x34000000u);
  EXPECT_EQ(cop0[CP0_CONFIG], 0x0006E463u);
  EXPECT_EQ(fcr0, 0x511u);
  EXPECT_EQ(fpr_double[3], reinterpret_cast<double*>(&fpr[3]));

  machine_reset_cpu(1, true);  // CIC 1 in PAL leaves a1, t6 and t8 at 0
  EXPECT_EQ(u(5), 0u);
  EXPECT_EQ(u(14), 0u);
  EXPECT_EQ(u(24), 0u);
  EXPECT_EQ(u(23), 6u);
  EXPECT_EQ(u(31), 0xFFFFFFFFA4001554u);
  EXPECT_EQ(u(22), 0x3Fu);

  SP_IMEM[1] = 0;
  machine_reset_cpu(5, true);
  EXPECT_EQ(SP_IMEM[0], 0x3C0DBFC0u);
  EXPECT_EQ(SP_IMEM[1], 0xBDA807FCu);
  EXPECT_EQ(SP_IMEM[7], 0x3C0BB000u);
  EXPECT_EQ(u(24), 2u);
  EXPECT_EQ(u(2), 0xFFFFFFFFF58B0FBFu);
  EXPECT_EQ(u(4), 0x0FBFu);
  machine_reset_cpu(5, false);
  EXPECT_EQ(SP_IMEM[1], 0x8DA807FCu);
  EXPECT_EQ(u(14), 0xFFFFFFFFC2C20384u);
}

TEST_F(MachineStart, EngineChoice) {
  EXPECT_EQ(machine_engine_for(0), 0);
  EXPECT_EQ(machine_engine_for(1), 1);
  EXPECT_EQ(machine_engine_for(2), 2);
  EXPECT_EQ(machine_engine_for(7), 1);
  EXPECT_EQ(machine_engine_for(-1), 1);  // negative: the default engine, not none
  EXPECT_EQ(machine_engine_for(INT32_MIN), 1);
}

// A ROM whose boot code stores a marker and stops: r4300_run boots it, runs it and returns after the
// close that the stop asked for, whatever core type is configured.
TEST_F(MachineStart, RunBootsTheCartridgeWithEveryCoreType) {
  std::vector<uint32_t> image(0x101000 / 4, 0);
  const std::vector<uint32_t> boot = {lui(8, 0x8000), addiu(9, 0, 0x55), sw(9, 8, 0x400), BREAK};
  for (size_t k = 0; k < boot.size(); k++) image[0x40 / 4 + k] = boot[k];
  image[0xFFC / 4] = 0xDEADBEEF;  // not part of the boot code copy
  rom = reinterpret_cast<uint8_t*>(image.data());
  rom_size = rom_buffer_size = image.size() * 4;
  rom_header()->country_code = 'E';
  for (int32_t type : {2, 0, 1, 7, -3}) {
    config.core.core_type = type;
    memory_init();
    dialogs.clear();
    warnings.clear();
    bool executing = true;
    params.callbacks.core_executing_changed = [&](bool e) { executing = e; };
    r4300_run();
    EXPECT_EQ(rdram[0x400 / 4], 0x55u) << type;
    EXPECT_FALSE(executing);
    EXPECT_FALSE(core_executing.load());
    EXPECT_EQ(dialogs.size(), 1u) << type;
    EXPECT_EQ(machine_cic_type(), 2);
    EXPECT_EQ(warnings.size(), 0u) << type;  // every core type has its engine
    EXPECT_EQ(SP_DMEM[0xFFC / 4], 0u);  // 0xFBC bytes copied: the last DMEM word keeps its zero
  }
  rom = nullptr;
  rom_size = rom_buffer_size = 0;
}

// A run that left FCR31 rounding toward zero must not round the next run's conversions that way: the
// reset clears the emulated rounding mode with FCR31, under every engine.
TEST_F(MachineStart, ResetRoundsToNearestWhateverTheLastRunLeft) {
  constexpr uint32_t cop1 = 17u << 26;
  const auto mtc1 = [](unsigned rt, unsigned fs) { return cop1 | (4u << 21) | (rt << 16) | (fs << 11); };
  const auto mfc1 = [](unsigned rt, unsigned fs) { return cop1 | (0u << 21) | (rt << 16) | (fs << 11); };
  const auto ctc1 = [](unsigned rt, unsigned fs) { return cop1 | (6u << 21) | (rt << 16) | (fs << 11); };
  const auto cvt_w_s = [](unsigned fd, unsigned fs) { return cop1 | (16u << 21) | (fs << 11) | (fd << 6) | 0x24; };
  std::vector<uint32_t> image(0x101000 / 4, 0);
  // 1.5 converted to a word (2 when rounding to nearest, 1 toward zero), stored at 0x400; then RM = 1.
  const std::vector<uint32_t> boot = {lui(t0, 0x3FC0), mtc1(t0, 0),   cvt_w_s(2, 0),    mfc1(t1, 2),
                                      lui(t2, 0x8000), sw(t1, t2, 0x400), ori(t3, zero, 1), ctc1(t3, 31),
                                      NOP,             BREAK};
  for (size_t k = 0; k < boot.size(); k++) image[0x40 / 4 + k] = boot[k];
  rom = reinterpret_cast<uint8_t*>(image.data());
  rom_size = rom_buffer_size = image.size() * 4;
  rom_header()->country_code = 'E';
  for (int32_t type : {2, 0, 1}) {
    config.core.core_type = type;
    for (int run = 0; run < 2; run++) {
      memory_init();
      r4300_run();
      EXPECT_EQ(rdram[0x400 / 4], 2u) << "engine " << type << ", run " << run;
      EXPECT_EQ(fcr31 & 3, 1u);
    }
  }
  rom = nullptr;
  rom_size = rom_buffer_size = 0;
}

}  // namespace
