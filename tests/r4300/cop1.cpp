// COP1 semantics and the floating-point exception reports, through the pure interpreter's dispatch.
#include <bit>
#include <cfenv>
#include <cmath>
#include <limits>

#include "core/r4300/decoder.h"
#include "core/r4300/ops_cop1.h"
#include "cpu_fixture.h"

using namespace asm_;

namespace {

constexpr unsigned S = 16, D = 17, W = 20, L = 21;
uint32_t fop(unsigned fmt, unsigned funct, unsigned fd, unsigned fs, unsigned ft = 0) {
  return (17u << 26) | (fmt << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
uint32_t cop1_move(unsigned rs, unsigned rt, unsigned fs) { return (17u << 26) | (rs << 21) | (rt << 16) | (fs << 11); }

class Cop1 : public CpuMachine {
 protected:
  std::vector<std::string> questions;
  size_t answer = 1;  // "Continue"
  int closes = 0;
  void SetUp() override {
    CpuMachine::SetUp();
    quiet_events();
    params.show_multiple_choice_dialog = [this](std::string_view id, const std::vector<std::string>& choices,
                                                const char* text, const char*, CoreMessageTone) {
      EXPECT_EQ(id, "CORE_DLG_FLOAT_EXCEPTION");
      EXPECT_EQ(choices, (std::vector<std::string>{"Close ROM", "Continue"}));
      questions.emplace_back(text);
      return answer;
    };
    params.submit_task = [this](const std::function<void()>&) { closes++; };
    core_Status = 0x34000000;  // CU1 and FR set
    fcr31 = 0;
    fpu_rounding_mode = FE_TONEAREST;
    at(0x80000000);
  }
  void at(uint32_t a) {
    pure_address = a;
    last_addr = a;
  }
  void exec(uint32_t word) {
    pure_opcode = word;
    core_decode_instruction(word);
    pure_main_table[word >> 26]();
    gpr[0] = 0;
  }
  void set_fr(bool fr) {
    gpr[1] = fr ? 0x34000000 : 0x30000000;
    exec(mtc0(1, CP0_STATUS));
  }
  void set_rm(uint32_t rm) {
    gpr[1] = rm;
    exec(cop1_move(6, 1, 31));  // CTC1
  }
  static void put_s(unsigned n, float v) { std::memcpy(fpr_single[n], &v, 4); }
  static void put_d(unsigned n, double v) { std::memcpy(fpr_double[n], &v, 8); }
  static float get_s(unsigned n) { float v; std::memcpy(&v, fpr_single[n], 4); return v; }
  static double get_d(unsigned n) { double v; std::memcpy(&v, fpr_double[n], 8); return v; }
  static int32_t get_w(unsigned n) { int32_t v; std::memcpy(&v, fpr_single[n], 4); return v; }
  static int64_t get_l(unsigned n) { int64_t v; std::memcpy(&v, fpr_double[n], 8); return v; }
  bool condition() const { return (fcr31 & r4300_ops::FCR31_C) != 0; }
};

TEST_F(Cop1, RoundingAndConversionTableInBothFrModes) {
  struct Case {
    unsigned funct;
    uint32_t rm;
    float in;
    int32_t out;
  } cases[] = {
      {12, 0, 2.5f, 2},  {12, 3, 3.5f, 4},   // ROUND.W: nearest, whatever RM holds
      {13, 2, -2.7f, -2}, {14, 0, -2.7f, -2}, {15, 0, -2.7f, -3},  // TRUNC, CEIL, FLOOR
      {36, 0, 2.5f, 2},  {36, 2, 2.5f, 3},   // CVT.W follows RM
      {36, 0, std::numeric_limits<float>::quiet_NaN(), INT32_MIN}, {36, 0, 3e9f, INT32_MIN},
  };
  for (bool fr : {true, false}) {
    set_fr(fr);
    for (const Case& c : cases) {
      set_rm(c.rm);
      put_s(2, c.in);
      exec(fop(S, c.funct, 4, 2));
      EXPECT_EQ(get_w(4), c.out) << "FR " << fr << " funct " << c.funct << " in " << c.in;
      EXPECT_EQ(std::fegetround(), FE_TONEAREST);  // the host is back at nearest after every instruction
    }
    set_rm(0);
    put_d(2, -2.5);
    exec(fop(D, 9, 4, 2));  // TRUNC.L.D
    EXPECT_EQ(get_l(4), -2);
    exec(fop(D, 11, 4, 2));  // FLOOR.L.D
    EXPECT_EQ(get_l(4), -3);
    put_d(2, 1e300);
    exec(fop(D, 37, 4, 2));  // CVT.L.D out of range
    EXPECT_EQ(get_l(4), INT64_MIN);
    gpr[1] = -7;
    exec(cop1_move(4, 1, 6));  // MTC1
    exec(fop(W, 33, 8, 6));    // CVT.D.W
    EXPECT_EQ(get_d(8), -7.0);
    exec(fop(D, 32, 10, 8));  // CVT.S.D
    EXPECT_EQ(get_s(10), -7.0f);
  }
  EXPECT_TRUE(questions.empty());
}

TEST_F(Cop1, CvtSdRoundsByModeOrTowardZeroForWiiVc) {
  const double x = 1.0 + 0.75 * std::ldexp(1.0, -23);
  put_d(2, x);
  exec(fop(D, 32, 4, 2));
  EXPECT_EQ(get_s(4), 1.0f + std::ldexp(1.0f, -23));
  config.core.wii_vc_emulation = 1;
  exec(fop(D, 32, 4, 2));
  EXPECT_EQ(get_s(4), 1.0f);
}

TEST_F(Cop1, ArithmeticRoundsInTheEmulatedMode) {
  put_s(2, 1.0f);
  put_s(4, 1e-10f);
  exec(fop(S, 0, 6, 2, 4));
  EXPECT_EQ(get_s(6), 1.0f);
  set_rm(2);  // toward plus infinity
  exec(fop(S, 0, 6, 2, 4));
  EXPECT_EQ(get_s(6), std::nextafter(1.0f, 2.0f));
  set_rm(3);
  put_s(2, -1.0f);
  exec(fop(S, 1, 6, 2, 4));  // SUB.S toward minus infinity
  EXPECT_EQ(get_s(6), std::nextafter(-1.0f, -2.0f));
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  // Code the core called out to left the host rounding upwards: the emulated mode still decides.
  set_rm(0);
  std::fesetround(FE_UPWARD);
  put_s(2, 1.0f);
  exec(fop(S, 0, 6, 2, 4));
  EXPECT_EQ(get_s(6), 1.0f);
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  set_rm(3);
  gpr[1] = 0;
  exec(cop1_move(6, 1, 1));  // CTC1 to fs 1: nothing stored, the mode of FCR31 applied again
  EXPECT_EQ(fcr31 & 3, 3u);
  EXPECT_EQ(fpu_rounding_mode, FE_DOWNWARD);
}

TEST_F(Cop1, ComparesAndNan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  put_s(2, nan);
  put_s(4, 1.0f);
  exec(fop(S, 50, 0, 2, 4));  // C.EQ
  EXPECT_FALSE(condition());
  exec(fop(S, 51, 0, 2, 4));  // C.UEQ
  EXPECT_TRUE(condition());
  exec(fop(S, 48, 0, 2, 4));  // C.F clears
  EXPECT_FALSE(condition());
  put_s(2, 0.5f);
  exec(fop(S, 60, 0, 2, 4));  // C.LT
  EXPECT_TRUE(condition());
  exec(fop(S, 61, 0, 4, 2));  // C.NGE shares C.LT
  EXPECT_FALSE(condition());
  put_d(2, 2.0);
  put_d(4, 2.0);
  exec(fop(D, 63, 0, 2, 4));  // C.NGT.D shares C.LE
  EXPECT_TRUE(condition());
  EXPECT_TRUE(questions.empty());
  // A signalling compare with a NaN: with the checks off it clears C and reports nothing, as in the
  // other engines; with them on it reports and writes no C.
  put_s(2, nan);
  exec(fop(S, 60, 0, 2, 4));
  EXPECT_TRUE(questions.empty());
  EXPECT_FALSE(condition());
  exec(fop(D, 63, 0, 4, 4));  // C.NGT.D of 2.0 and 2.0 sets C again
  config.core.float_exception_emulation = 1;
  exec(fop(S, 60, 0, 2, 4));
  config.core.float_exception_emulation = 0;
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("Operation on denormal/nan (PC"), std::string::npos);
  EXPECT_TRUE(condition());  // unchanged from the C.NGT.D
  EXPECT_EQ(pure_address, 0x80000180u);
  EXPECT_EQ(core_Cause, 0x3Cu);
}

TEST_F(Cop1, MovesAndControlRegisters) {
  gpr[5] = 77;
  exec(cop1_move(2, 5, 5));  // CFC1 fs 5: rt unchanged
  EXPECT_EQ(gpr[5], 77);
  exec(cop1_move(2, 5, 0));
  EXPECT_EQ(gpr[5], 0x511);
  set_fr(false);
  fpr[0] = 0;
  gpr[1] = static_cast<int32_t>(0xDEADBEEF);
  exec(cop1_move(4, 1, 1));  // MTC1 to register 1: the upper half of register 0's double
  EXPECT_EQ(fpr[0], 0xDEADBEEF00000000u);
  fpr[1] = 0x1122334455667788;
  set_fr(true);
  exec(cop1_move(1, 3, 1));  // DMFC1 of register 1 reads slot 1
  EXPECT_EQ(static_cast<uint64_t>(gpr[3]), 0x1122334455667788u);
  exec(cop1_move(0, 4, 1));  // MFC1 sign-extends
  EXPECT_EQ(static_cast<uint64_t>(gpr[4]), 0x0000000055667788u);
  gpr[1] = static_cast<int32_t>(0x80000100);
  exec(i(57, 1, 1, 0));  // SWC1 f1
  EXPECT_EQ(rdram[0x100 / 4], 0x55667788u);
  exec(i(61, 1, 1, 8));  // SDC1 f1
  exec(i(53, 1, 2, 8));  // LDC1 f2
  EXPECT_EQ(fpr[2], 0x1122334455667788u);
}

TEST_F(Cop1, DivisionByZeroLogsOnlyWhenEnabled) {
  info_log.clear();
  put_s(2, 1.0f);
  put_s(4, 0.0f);
  exec(fop(S, 3, 6, 2, 4));
  EXPECT_TRUE(std::isinf(get_s(6)));
  EXPECT_TRUE(info_log.empty());
  fcr31 |= r4300_ops::FCR31_ENABLE_DIV0;
  exec(fop(S, 3, 6, 2, 4));
  ASSERT_EQ(info_log.size(), 1u);
  EXPECT_EQ(info_log[0], "div_s by 0");
}

TEST_F(Cop1, SignOperations) {
  put_s(2, -0.0f);
  exec(fop(S, 5, 4, 2));  // ABS
  EXPECT_EQ(std::bit_cast<uint32_t>(get_s(4)), 0u);
  put_s(2, std::bit_cast<float>(0x7FC00001u));
  exec(fop(S, 7, 4, 2));  // NEG of a NaN flips its sign, no report with the checks off
  EXPECT_EQ(std::bit_cast<uint32_t>(get_s(4)), 0xFFC00001u);
  exec(fop(S, 6, 8, 2));  // MOV copies bits
  EXPECT_EQ(std::bit_cast<uint32_t>(get_s(8)), 0x7FC00001u);
  EXPECT_TRUE(questions.empty());
}

TEST_F(Cop1, ChecksReportDenormalsNansAndRangeErrors) {
  config.core.float_exception_emulation = 1;
  // Smallest normal passes; the largest denormal is reported, fd unwritten.
  put_s(2, std::bit_cast<float>(0x00800000u));
  put_s(4, 1.0f);
  exec(fop(S, 2, 6, 2, 4));
  EXPECT_TRUE(questions.empty());
  put_s(6, 42.0f);
  at(0x80000000);
  put_s(2, std::bit_cast<float>(0x007FFFFFu));
  exec(fop(S, 0, 6, 2, 4));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("Operation on denormal/nan: 1.1754942106924411e-38"), std::string::npos) << questions[0];
  EXPECT_NE(questions[0].find("(PC = 0x80000000)"), std::string::npos);
  EXPECT_EQ(get_s(6), 42.0f);
  EXPECT_EQ(core_EPC, 0x80000000u);
  EXPECT_EQ(core_Cause, 0x3Cu);
  EXPECT_EQ(closes, 0);

  // Underflow to zero is flushed to a signed zero without report.
  questions.clear();
  at(0x80000000);
  put_s(2, -1e-20f);
  put_s(4, 1e-20f);
  exec(fop(S, 2, 6, 2, 4));
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(std::bit_cast<uint32_t>(get_s(6)), 0x80000000u);

  // inf - inf: NaN result reported, fd keeps the NaN.
  put_d(2, INFINITY);
  put_d(4, INFINITY);
  exec(fop(D, 1, 6, 2, 4));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("Float operation resulted in nan"), std::string::npos);
  EXPECT_TRUE(std::isnan(get_d(6)));

  // Out-of-range conversion: written, then reported; inexact alone passes. "Close ROM" closes.
  questions.clear();
  answer = 0;
  at(0x80000000);
  put_s(2, 2.5f);
  exec(fop(S, 13, 4, 2));
  EXPECT_TRUE(questions.empty());
  put_s(2, 3e9f);
  exec(fop(S, 13, 4, 2));
  EXPECT_EQ(get_w(4), INT32_MIN);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_NE(questions[0].find("Out-of-range float conversion"), std::string::npos);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(core_Cause, 0x3Cu);
}

TEST_F(Cop1, UnusableCoprocessor) {
  core_Status = 0x04000000;
  exec(0x45000002);  // BC1F
  EXPECT_EQ(core_Cause, 0x1000002Cu);
  EXPECT_EQ(core_EPC, 0x80000000u);
  at(0x80000000);
  exec(i(49, 0, 1, 0));  // LWC1
  EXPECT_EQ(core_Cause, 0x1000002Cu);
}

TEST_F(Cop1, BranchOnTheConditionBit) {
  // BC1T whose delay slot sets the condition: not taken (the bit is read before the slot, as the console
  // reads it); BC1TL is not either.
  put_s(2, 1.0f);
  put_s(4, 1.0f);
  put_rdram(0x1000, {0x45010002, fop(S, 50, 0, 2, 4), NOP, NOP});
  fcr31 = 0;
  at(0x80001000);
  pure_interp_fetch();
  pure_main_table[pure_opcode >> 26]();
  EXPECT_EQ(pure_address, 0x80001008u);
  EXPECT_TRUE(condition());  // the slot ran
  put_rdram(0x1000, {0x45030002, fop(S, 50, 0, 2, 4), NOP, NOP});
  fcr31 = 0;
  at(0x80001000);
  pure_interp_fetch();
  pure_main_table[pure_opcode >> 26]();
  EXPECT_EQ(pure_address, 0x80001008u);
  EXPECT_FALSE(condition());  // the slot was skipped
}

}  // namespace
