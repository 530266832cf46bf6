// The cached interpreter against the pure interpreter: the same programs leave the same machine (registers,
// Count, Status/Cause/EPC, FPU, data memory, final address), hand-written and generated; then the
// documented differences, each asserted per engine; self-modifying code, idle loops, likely-branch Count,
// and code outside memory.
#include "cached_fixture.h"
#include "core/rom.h"

using namespace asm_;

namespace {

constexpr uint32_t CODE = 0x80001000;
constexpr uint32_t CODE_OFFSET = 0x1000;

// COP1 encodings used below.
uint32_t mtc1(unsigned rt, unsigned fs) { return 0x44800000 | (rt << 16) | (fs << 11); }
uint32_t mfc1(unsigned rt, unsigned fs) { return 0x44000000 | (rt << 16) | (fs << 11); }
uint32_t ctc1(unsigned rt) { return 0x44C00000 | (rt << 16) | (31u << 11); }
uint32_t fop(unsigned fmt, unsigned funct, unsigned fd, unsigned fs, unsigned ft = 0) {
  return 0x44000000 | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
constexpr unsigned S = 16, D = 17, W = 20;

class CachedEngine : public CachedMachine {
 protected:
  // Runs `code` at CODE under both engines and expects the same machine.
  void expect_same(const std::vector<uint32_t>& code, const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& extra = {}) {
    auto setup = [&] {
      put_rdram(CODE_OFFSET, code);
      for (const auto& [offset, words] : extra) put_rdram(offset, words);
    };
    const MachineResult pure = run_engine(2, CODE, setup);
    const MachineResult cached = run_engine(0, CODE, setup);
    EXPECT_EQ(cached, pure);
    ASSERT_EQ(pure.dialogs.size(), 1u);  // each run ended at its BREAK
    EXPECT_NE(pure.dialogs[0].find("NI:0x000d"), std::string::npos);
    ASSERT_EQ(cached.dialogs.size(), 1u);
    EXPECT_NE(cached.dialogs[0].find("Executed NI"), std::string::npos);
  }
};

TEST_F(CachedEngine, HandWrittenProgramsMatchThePureInterpreter) {
  const uint32_t s0 = 16, s1 = 17;
  const std::vector<std::vector<uint32_t>> programs = {
      // Branches of every kind, taken and not, with their delay slots, and a counted loop.
      {lui(s0, 0x8010), addiu(s1, 0, 5), addiu(1, 0, -3),
       addiu(2, 2, 1), addiu(s1, s1, -1), bne(s1, 0, -3), addiu(3, 3, 7),           // loop x5
       beq(0, 0, 2), addiu(4, 0, 4), addiu(5, 0, 5),                                // taken: 5 skipped
       i(20, 1, 0, 2), addiu(6, 0, 6), addiu(7, 0, 7),                              // BEQL not taken
       i(21, 1, 0, 2), addiu(8, 0, 8), addiu(9, 0, 9),                              // BNEL taken
       i(6, 1, 0, 2), addiu(10, 0, 10), addiu(11, 0, 11),                           // BLEZ taken
       i(7, 1, 0, 2), addiu(12, 0, 12), addiu(13, 0, 13),                           // BGTZ not taken
       regimm(0, 1, 2), addiu(14, 0, 14), addiu(15, 0, 15),                         // BLTZ taken
       regimm(1, 1, 2), addiu(18, 0, 18), addiu(19, 0, 19),                         // BGEZ not taken
       regimm(2, 0, 2), addiu(20, 0, 20), addiu(21, 0, 21),                         // BLTZL not taken
       regimm(3, 0, 2), addiu(22, 0, 22), addiu(23, 0, 23),                         // BGEZL taken
       regimm(16, 1, 2), addiu(24, 0, 24), addiu(26, 0, 26),                        // BLTZAL taken
       regimm(19, 1, 2), addiu(27, 0, 27), addiu(28, 0, 28),                        // BGEZALL not taken
       i(22, 1, 0, 2), addiu(29, 29, 1), addiu(30, 0, 30),                          // BLEZL taken
       sw(2, s0, 0), sw(3, s0, 4), sw(31, s0, 8), BREAK},
      // Jumps and links: JAL to a subroutine, JALR, JR back; a branch on r31 with its own link.
      {lui(s0, 0x8010), jal(CODE + 0x100), addiu(1, 0, 1), sw(2, s0, 0),
       lui(25, 0x8000), ori(25, 25, 0x1200), jalr(20, 25), addiu(3, 0, 3), sw(4, s0, 4),
       addiu(31, 0, -1), regimm(16, 31, 2), addiu(5, 0, 5), addiu(6, 0, 6), sw(31, s0, 8), BREAK},
      // Loads and stores of every width, partial ones at every offset, LL/SC.
      {lui(s0, 0x8010), lui(1, 0x1234), ori(1, 1, 0x5678), sw(1, s0, 0), addiu(2, 0, -2), sd(2, s0, 8),
       sb(1, s0, 0x21), i(41, s0, 1, 0x26), i(42, s0, 1, 0x31), i(42, s0, 1, 0x35), i(46, s0, 1, 0x42),
       i(46, s0, 1, 0x44), i(44, s0, 2, 0x53), i(45, s0, 1, 0x5C), lw(3, s0, 0), i(32, s0, 4, 1),
       i(36, s0, 5, 1), i(33, s0, 6, 2), i(37, s0, 7, 2), i(39, s0, 8, 0), ld(9, s0, 8), i(34, s0, 10, 1),
       i(38, s0, 10, 4), i(26, s0, 11, 3), i(27, s0, 11, 10), i(48, s0, 12, 0), i(56, s0, 12, 0x60),
       i(56, s0, 13, 0x64), sw(12, s0, 0x68), sw(13, s0, 0x6C), BREAK},
      // Multiply, divide (a zero divisor included), HI/LO, shifts, set-on-less-than.
      {lui(1, 0xFFFF), ori(1, 1, 0xFFF9), addiu(2, 0, 2), r(26, 1, 2, 0), r(16, 0, 0, 3), r(18, 0, 0, 4),
       r(27, 1, 0, 0), r(30, 1, 0, 0), r(31, 1, 0, 0), r(24, 1, 2, 0), r(16, 0, 0, 5), r(25, 1, 1, 0),
       r(18, 0, 0, 6), r(28, 1, 2, 0), r(18, 0, 0, 7), r(29, 1, 1, 0), r(16, 0, 0, 8), r(30, 1, 2, 0),
       r(18, 0, 0, 9), r(63, 0, 1, 10, 31), r(62, 0, 1, 11, 4), r(56, 0, 1, 12, 7), r(4, 2, 1, 13),
       r(23, 2, 1, 14), r(42, 1, 2, 15), r(43, 1, 2, 18), r(17, 1, 0, 0), r(19, 2, 0, 0), r(16, 0, 0, 19),
       BREAK},
      // COP1: conversions, arithmetic, compares and branches on the condition, rounding modes.
      {addiu(1, 0, 7), mtc1(1, 0), fop(W, 32, 1, 0), addiu(2, 0, 2), mtc1(2, 2), fop(W, 32, 3, 2),
       fop(S, 3, 4, 1, 3), fop(S, 2, 5, 4, 3), fop(S, 0, 6, 5, 1), fop(S, 60, 0, 4, 1),
       i(17, 8, 1, 2), addiu(3, 0, 3), addiu(4, 0, 4),                                   // BC1T taken
       fop(S, 13, 7, 4), mfc1(5, 7), fop(S, 12, 8, 4), mfc1(6, 8), addiu(7, 0, 1), ctc1(7),
       fop(S, 36, 9, 4), mfc1(8, 9), fop(S, 33, 10, 4), fop(D, 0, 12, 10, 10), fop(D, 32, 14, 12),
       mfc1(9, 14), i(17, 8, 2, 2), addiu(10, 0, 10), addiu(11, 0, 11), BREAK},              // BC1FL
  };
  for (size_t k = 0; k < programs.size(); k++) {
    SCOPED_TRACE(k);
    expect_same(programs[k], {{CODE_OFFSET + 0x100, {addiu(2, 0, 0x22), jr(31), addiu(4, 0, 0x44)}},
                              {CODE_OFFSET + 0x200, {jr(20), addiu(4, 4, 1)}}});
  }
}

TEST_F(CachedEngine, GeneratedProgramsMatchThePureInterpreter) {
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    expect_same(generated_program(seed), {{CODE_OFFSET + 0x1F00, {addiu(25, 25, 1), jr(31), asm_::NOP}}});
    if (HasFailure()) break;
  }
}

TEST_F(CachedEngine, GeneratedProgramsAcrossPageEndsAndFromRomMatch) {
  // Straight-line code that runs past a page end (into the spare records of the first page's block), in
  // RDRAM and in the cartridge ROM.
  std::vector<uint32_t> image(0x8000 / 4, 0);
  rom = reinterpret_cast<uint8_t*>(image.data());
  rom_size = rom_buffer_size = image.size() * 4;
  for (uint32_t seed = 100; seed < 110; seed++) {
    SCOPED_TRACE(seed);
    const uint32_t in_rdram = 0x80003E80;
    expect_same(generated_program(seed, in_rdram), {{0x3E80 + 0x1F00, {addiu(25, 25, 1), jr(31), asm_::NOP}}});
    // The same from ROM (entered through KSEG1; the data stays in RDRAM).
    const uint32_t in_rom = 0xB0002E80;
    const std::vector<uint32_t> program = generated_program(seed, in_rom);
    std::fill(image.begin(), image.end(), 0);
    std::copy(program.begin(), program.end(), image.begin() + 0x2E80 / 4);
    const std::vector<uint32_t> sub = {addiu(25, 25, 1), jr(31), asm_::NOP};
    std::copy(sub.begin(), sub.end(), image.begin() + (0x2E80 + 0x1F00) / 4);
    const MachineResult pure = run_engine(2, in_rom, [] {});
    const MachineResult cached = run_engine(0, in_rom, [] {});
    EXPECT_EQ(cached, pure);
    EXPECT_EQ(cached.dialogs.size(), 1u);
    if (HasFailure()) break;
  }
  rom = nullptr;
  rom_size = rom_buffer_size = 0;
}

TEST_F(CachedEngine, TimerInterruptsAndExceptionsInDelaySlotsMatch) {
  const uint32_t s0 = 16;
  // Compare raises the timer interrupt during a long loop; the handler counts, moves Compare on and
  // returns with asm_::ERET. Afterwards a load from unmapped KUSEG in a JAL delay slot takes the TLB refill
  // exception, whose handler records EPC and Cause and ends the run.
  const std::vector<uint32_t> main = {
      lui(s0, 0x8010), mfc0(8, 9), addiu(8, 8, 600), mtc0(8, 11), lui(9, 0x3400), ori(9, 9, 0x8001), mtc0(9, 12),
      addiu(17, 0, 400), addiu(17, 17, -1), bne(17, 0, -2), mtc0(9, 12),
      sw(20, s0, 0), jal(CODE + 0x400), lw(2, 0, 0x40), BREAK};
  const std::vector<uint32_t> interrupt_handler = {  // 0x80000180
      addiu(20, 20, 1), mfc0(26, 11), addiu(26, 26, 500), mtc0(26, 11), mfc0(27, 14), sw(27, s0, 4), asm_::ERET};
  const std::vector<uint32_t> refill_handler = {  // 0x80000000
      mfc0(21, 14), mfc0(22, 13), mfc0(23, 8), lui(25, 0x8000), ori(25, 25, 0x1800), jr(25), asm_::NOP};
  const std::vector<std::pair<uint32_t, std::vector<uint32_t>>> extra = {
      {0x180, interrupt_handler}, {0x0, refill_handler}, {CODE_OFFSET + 0x800, {BREAK}}};
  expect_same(main, extra);
  const MachineResult m = run_engine(0, CODE, [&] {
    put_rdram(CODE_OFFSET, main);
    for (const auto& [offset, words] : extra) put_rdram(offset, words);
  });
  EXPECT_GE(m.regs[20], 1);                                    // the timer interrupt was taken
  EXPECT_EQ(static_cast<uint32_t>(m.regs[21]), CODE + 12 * 4);  // EPC: the JAL
  EXPECT_NE(static_cast<uint32_t>(m.regs[22]) & CP0_CAUSE_BD, 0u);
  EXPECT_EQ(m.regs[31], 0);  // no link after the exception in the slot
}

TEST_F(CachedEngine, DocumentedDifferencesHaveEachEnginesTexts) {
  struct Case {
    std::vector<uint32_t> code;
    const char* pure_text;
    const char* cached_text;
  };
  const Case cases[] = {
      {{TEQ_ZERO, BREAK}, "trap exception in teq", "Trap exception in TEQ"},
      {{mfc0(1, 1), BREAK}, "MFC0 invalid read", "MFC0 unimplemented operation"},
      {{addiu(1, 0, 0x20), mtc0(1, 0), BREAK}, "MTC0 TLB Index too high", "TLB Index too high in MTC0"},
      {{addiu(1, 0, 1), mtc0(1, 13), BREAK}, "MTC0 core_rrt != 0 Cause", "MTC0 core_rrt != 0 cause"},
      {{mtc0(0, 7), BREAK}, "Unknown mtc0 write to 7", "unknown mtc0 write : 7\n"},
      {{0x48000000, BREAK}, "NI:0x48000000", "Executed RESERVED. See logs for more info"},  // COP2
      {{0x000000F0, BREAK}, "NI:0x00f0", "Executed NI. See logs for more info"},           // TGE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cached_text);
    auto setup = [&] { put_rdram(CODE_OFFSET, c.code); };
    const MachineResult pure = run_engine(2, CODE, setup);
    const MachineResult cached = run_engine(0, CODE, setup);
    ASSERT_EQ(pure.dialogs.size(), 1u);
    ASSERT_EQ(cached.dialogs.size(), 1u);
    EXPECT_NE(pure.dialogs[0].find(c.pure_text), std::string::npos) << pure.dialogs[0];
    EXPECT_NE(cached.dialogs[0].find(c.cached_text), std::string::npos) << cached.dialogs[0];
  }

  // DDIV by zero: the pure interpreter logs it, this engine does not; DIV logs in both.
  auto count_of = [this](const char* text) { return std::count(info_log.begin(), info_log.end(), text); };
  auto setup = [&] { put_rdram(CODE_OFFSET, {addiu(1, 0, 7), r(30, 1, 0, 0), r(26, 1, 0, 0), BREAK}); };
  info_log.clear();
  run_engine(2, CODE, setup);
  EXPECT_EQ(count_of("ddiv"), 1);
  EXPECT_EQ(count_of("div"), 1);
  info_log.clear();
  run_engine(0, CODE, setup);
  EXPECT_EQ(count_of("ddiv"), 0);
  EXPECT_EQ(count_of("div"), 1);

  // DIV.S by zero with the divide-by-zero enable set: logged by the pure interpreter only.
  auto fsetup = [&] {
    put_rdram(CODE_OFFSET, {addiu(1, 0, 0x400), ctc1(1), addiu(2, 0, 3), mtc1(2, 0), fop(W, 32, 0, 0),
                            fop(S, 3, 2, 0, 4), BREAK});
  };
  info_log.clear();
  run_engine(2, CODE, fsetup);
  EXPECT_EQ(count_of("div_s by 0"), 1);
  info_log.clear();
  run_engine(0, CODE, fsetup);
  EXPECT_EQ(count_of("div_s by 0"), 0);

  // C.LT.S of a NaN with float exception emulation off: both engines clear C and go on (the pure
  // interpreter no longer reports it whatever the setting).
  auto nan_setup = [&] {
    put_rdram(CODE_OFFSET, {lui(1, 0x7FC0), mtc1(1, 0), fop(S, 60, 0, 0, 0), addiu(3, 0, 3), BREAK});
    put_rdram(0x180, {BREAK});
  };
  params.show_multiple_choice_dialog = [](std::string_view, const std::vector<std::string>&, const char*,
                                           const char*, CoreMessageTone) -> size_t { return 1; };
  const MachineResult pure = run_engine(2, CODE, nan_setup);
  const MachineResult cached = run_engine(0, CODE, nan_setup);
  EXPECT_EQ(pure.regs[3], 3);
  EXPECT_EQ(pure.fcr31_value & 0x00800000, 0u);
  EXPECT_EQ(cached.regs[3], 3);
  EXPECT_EQ(cached.fcr31_value & 0x00800000, 0u);
}

TEST_F(CachedEngine, StoresIntoExecutedCodeAreSeenAtTheNextJumpIntoThePage) {
  // The loop patches the ADDIU at `patched` between its passes and jumps back with J: the second pass
  // runs the new instruction. The replacement word is built in t0 (addiu v0, v0, 0x10).
  const uint32_t patched = CODE + 0x10;
  const std::vector<uint32_t> code = {
      lui(16, 0x8000), addiu(17, 0, 2), lui(8, 0x2442), ori(8, 8, 0x0010),
      addiu(2, 2, 1),                           // patched: addiu v0, v0, 1 -> addiu v0, v0, 0x10
      addiu(17, 17, -1), beq(17, 0, 4), asm_::NOP,
      sw(8, 16, static_cast<int32_t>(patched & 0xFFFF)), jump(patched), asm_::NOP,
      BREAK};
  auto setup = [&] { put_rdram(CODE_OFFSET, code); };
  const MachineResult pure = run_engine(2, CODE, setup);
  const MachineResult cached = run_engine(0, CODE, setup);
  EXPECT_EQ(pure.regs[2], 0x11);
  EXPECT_EQ(cached.regs[2], 0x11);
  EXPECT_EQ(cached, pure);
}

TEST_F(CachedEngine, InBlockBranchesKeepRunningTheOldRecordsOfAFlaggedPage) {
  // The same patch, but the loop goes back with an in-block BEQ: the page is flagged, its running records
  // stay, so the old instruction runs again (the pure interpreter fetches the new one).
  const uint32_t patched = CODE + 0x10;
  const std::vector<uint32_t> code = {
      lui(16, 0x8000), addiu(17, 0, 2), lui(8, 0x2442), ori(8, 8, 0x0010),
      addiu(2, 2, 1), addiu(17, 17, -1), beq(17, 0, 3), sw(8, 16, static_cast<int32_t>(patched & 0xFFFF)),
      beq(0, 0, -5), asm_::NOP, BREAK};
  auto setup = [&] { put_rdram(CODE_OFFSET, code); };
  EXPECT_EQ(run_engine(2, CODE, setup).regs[2], 0x11);
  EXPECT_EQ(run_engine(0, CODE, setup).regs[2], 0x2);
}

TEST_F(CachedEngine, IdleLoopSkipsCountToTheNextEvent) {
  // J to itself over a zero word: the first run moves Count to just before the event without moving PC;
  // the next runs the loop once and services the event.
  put_rdram(CODE_OFFSET, {jump(CODE), asm_::NOP});
  start_cached_at(CODE);
  EXPECT_EQ(PC->body, core_not_compiled);
  core_Count = 1000;
  last_addr = CODE;
  while (event_queue_length() > 0) remove_interrupt_event();
  add_interrupt_event_count(SPECIAL_INT, 1102);
  step();  // builds, then runs J_SELF
  EXPECT_EQ(record(CODE).body, J_SELF);
  EXPECT_EQ(core_Count, 1100u);
  EXPECT_EQ(PC, &record(CODE));
  step();  // 2 cycles left: the loop runs once with its slot and reaches the event
  EXPECT_EQ(core_Count, 1104u);
  EXPECT_EQ(PC, &record(CODE));
  EXPECT_EQ(get_event(SPECIAL_INT), 0u);  // serviced and queued again, a full Count period ahead

  // Fewer than 4 cycles ahead: the ordinary jump runs at once.
  while (event_queue_length() > 0) remove_interrupt_event();
  add_interrupt_event_count(SPECIAL_INT, core_Count + 3);
  const uint32_t before = core_Count;
  step();
  EXPECT_EQ(core_Count, before + 4);
}

TEST_F(CachedEngine, LikelyBranchesNotTakenCountDifferently) {
  // 100 straight-line instructions, then a likely branch that is not taken.
  std::vector<uint32_t> code(100, addiu(1, 1, 1));
  code.push_back(regimm(2, 0, 4));  // BLTZL r0: not taken, nothing counted
  code.push_back(asm_::NOP);
  code.insert(code.end(), 100, addiu(1, 1, 1));
  code.push_back(i(20, 0, 1, 4));  // BEQL r0, at: not taken, counted
  code.push_back(asm_::NOP);
  put_rdram(CODE_OFFSET, code);
  start_cached_at(CODE);
  core_Count = 0;
  for (int k = 0; k < 101; k++) step();
  EXPECT_EQ(core_Count, 0u);
  EXPECT_EQ(last_addr, CODE + 102 * 4);
  for (int k = 0; k < 101; k++) step();
  EXPECT_EQ(core_Count, 2u * 102);  // from the BLTZL's continuation to the BEQL's: 100 + the branch + the slot
}

TEST_F(CachedEngine, InBlockBeqDoesNotBranchAfterAStateLoadedAtTheVector) {
  // The delay slot stands for a controller poll that loaded a savestate resuming at 0x80000180.
  put_rdram(CODE_OFFSET, {beq(0, 0, 3), asm_::NOP, asm_::NOP, asm_::NOP, bne(1, 0, 3), asm_::NOP});
  start_cached_at(CODE);
  step();  // builds and runs the BEQ: taken
  EXPECT_EQ(PC->addr, CODE + 16);
  record(CODE + 4).body = [] {
    state_loaded_at_vector = 1;
    PC++;
  };
  enter(CODE);
  step();
  EXPECT_EQ(PC->addr, CODE + 8);  // not taken
  gpr[1] = 1;
  record(CODE + 20).body = record(CODE + 4).body;
  enter(CODE + 16);
  step();
  EXPECT_EQ(PC->addr, CODE + 32);  // BNE has no such test
}

TEST_F(CachedEngine, LinkingBranchOnR31RunsOnLikeThePureInterpreter) {
  // BLTZAL r31 with r31 negative decides on the old value, links, runs its slot and branches.
  expect_same({addiu(31, 0, -1), regimm(16, 31, 2), addiu(1, 0, 1), addiu(2, 0, 2), addiu(3, 0, 3),
               regimm(17, 31, 2), addiu(4, 0, 4), addiu(5, 0, 5), BREAK});
}

TEST_F(CachedEngine, CodeOutsideMemoryStopsCleanly) {
  std::vector<uint32_t> image(0x2000 / 4, 0);
  image[0x1000 / 4] = BREAK;
  rom = reinterpret_cast<uint8_t*>(image.data());
  rom_size = rom_buffer_size = image.size() * 4;
  struct Case {
    uint32_t target;
    bool runs;
  };
  // The KSEG0 alias of SP memory and the rest of the RDRAM window, the boot ROM, past the ROM image's
  // end, and SP memory past DMEM: a clean stop with the address. ROM code inside the image runs.
  for (const Case c : {Case{0x80800000, false}, Case{0x84000000, false}, Case{0x9FFFF000, false},
                       Case{0xBFC00000, false}, Case{0xB0002000, false}, Case{0xA4001000, false},
                       Case{0xB0001000, true}}) {
    SCOPED_TRACE(c.target);
    const MachineResult m = run_engine(0, c.target, [] {});
    ASSERT_EQ(m.dialogs.size(), 1u);
    if (c.runs) {
      EXPECT_NE(m.dialogs[0].find("Executed NI"), std::string::npos);
    } else {
      EXPECT_NE(m.dialogs[0].find(fmt::format("unmapped memory at {:#08x}", c.target)), std::string::npos)
          << m.dialogs[0];
    }
  }
  // The fixed ROM window of three cartridges maps 0x7F000000 onto an offset that is no page boundary: code
  // there runs from the right words.
  const uint32_t saved_crc1 = rom_header()->crc1;
  rom_header()->crc1 = 0x61CA1404;  // as the core reads the header's fields
  image.assign(0x40000 / 4, 0);
  for (uint32_t k = 0; k < 4; k++) image[(0x329F0 + 0x10) / 4 + k] = std::vector<uint32_t>{addiu(1, 0, 0x61), addiu(2, 0, 0x62), BREAK, 0}[k];
  rom = reinterpret_cast<uint8_t*>(image.data());
  rom_size = rom_buffer_size = image.size() * 4;
  for (const int engine : {2, 0}) {
    const MachineResult m = run_engine(engine, 0x7F000010, [] {});
    EXPECT_EQ(m.regs[1], 0x61) << engine;
    EXPECT_EQ(m.regs[2], 0x62) << engine;
  }
  rom_header()->crc1 = saved_crc1;
  // NI shows the record's own word, also for ROM code.
  EXPECT_NE(std::find(info_log.begin(), info_log.end(), "0xb0001000:0x000d"), info_log.end());
  rom = nullptr;
  rom_size = rom_buffer_size = 0;
}

}  // namespace
