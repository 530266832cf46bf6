// The GameShark compiler and the cheat file.
#include "core/vcr/cheats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/test_paths.h"
#include "tests/vcr/cheat_test_util.h"
#include "tests/vcr/vcr_test_util.h"

namespace {

// Runs every instruction of a cheat once, unconditionally.
void run_all(const CoreCheat& c) {
  // Both the result and the conditional flag are ignored, so a write runs even behind a failed
  // test. In FieldTable the D0 line fails on zeroed memory, yet the 81 line after it must still
  // write FF FF.
  for (auto& [op, cond] : c.instructions) op();
}

struct Write {
  uint32_t address;  // emulated
  uint8_t value;
};

TEST(CheatCompiler, FieldTable) {
  struct Case {
    const char* code;
    // What cht_compile returns. Skipped lines are no error: a code made of nothing else gives true
    // with 0 instructions.
    bool ok;
    size_t instructions;
    std::vector<Write> writes;  // emulated bytes expected after running everything once
  };
  // A wrapped address keeps its low 23 bits: 0xABCDEF becomes 0x2BCDEF. A half-word is stored high
  // byte first, so ABCD at 0x123458 puts AB there and CD at 0x123459.
  const Case cases[] = {
      {"80123456 00FF", true, 1, {{0x123456, 0xFF}}},
      {"A0123456 0042", true, 1, {{0x123456, 0x42}}},
      {"80abcdef 00fe", true, 1, {{0xABCDEF & 0x7FFFFF, 0xFE}}},  // lower-case digits; address wraps
      {"80ABCD   0001", true, 1, {{0xABCD, 0x01}}},               // address stops at the first blank
      {"801234567 00FF", true, 1, {{0x123456, 0xFF}}},            // no blank at 8: value one to the right
      {"80123456 00F\r", true, 1, {{0x123456, 0x0F}}},            // a CR counts and ends the digits
      {"80123456 0F\r", true, 0, {}},                             // 12 characters with the CR: skipped
      {"80123456 00F", true, 0, {}},                              // 12 characters: skipped
      {"-80123456 00FF", true, 0, {}},
      {"$80123456 00FF", true, 0, {}},
      {"", true, 0, {}},
      {"81123458 ABCD", true, 1, {{0x123458, 0xAB}, {0x123459, 0xCD}}},
      {"81123458 ABCD\n80100000 0001", true, 2, {{0x123458, 0xAB}, {0x100000, 0x01}}},
      {"D0123456 0001\n81123458 FFFF", true, 2, {{0x123458, 0xFF}, {0x123459, 0xFF}}},
      {"a0123456 00FF", false, 0, {}},  // code types are upper case only
      {"d0123456 0001", false, 0, {}},
      {"82123456 0001", false, 0, {}},
      {"80G23456 00FF", false, 0, {}},  // address must start with a digit
      {"80123456 G0FF", false, 0, {}},  // value must start with a digit
      {"801234567 G0FF", false, 0, {}},
      {"-- a heading\n80123456 00FF\n80123456 00F\n$x", true, 1, {{0x123456, 0xFF}}},
      {"80123456 00FF\nZZ123456 00FF", false, 0, {}},
  };
  vcr_test::Rdram rdram;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.code)));
    // Many rows write to 0x123456, so memory is cleared to keep one row's bytes from satisfying
    // the next.
    std::fill(rdram.words.begin(), rdram.words.end(), 0);
    CoreCheat cheat;
    // Values that a successful compile replaces and a failed one must leave alone; they tell the
    // two outcomes apart below.
    cheat.name = "kept";
    cheat.active = false;
    ASSERT_EQ(cht_compile(c.code, cheat), c.ok);
    if (!c.ok) {
      EXPECT_EQ(cheat.name, "kept");
      EXPECT_FALSE(cheat.active);
      EXPECT_TRUE(cheat.instructions.empty());
      continue;
    }
    EXPECT_EQ(cheat.name, "Unnamed Cheat");
    EXPECT_TRUE(cheat.active);
    // The text is kept as given, with the skipped lines and carriage returns in it.
    EXPECT_EQ(cheat.code, c.code);
    ASSERT_EQ(cheat.instructions.size(), c.instructions);
    run_all(cheat);
    for (const auto& w : c.writes) EXPECT_EQ(rdram.byte(w.address), w.value) << std::hex << w.address;
  }
}

TEST(CheatCompiler, ByteAndHalfWordPlacement) {
  vcr_test::Rdram rdram;
  CoreCheat c;
  // The byte at 0x123456 is host byte 0x123455.
  ASSERT_TRUE(cht_compile("80123456 00FF", c));
  run_all(c);
  EXPECT_EQ(rdram.host()[0x123455], 0xFF);
  // The half-word at a lives in the host half-word at a XOR 2, also for an odd a.
  ASSERT_TRUE(cht_compile("81123457 ABCD", c));
  // 0x123457 XOR 2 is 0x123455, the same host byte the first code set to FF, so this write also
  // has to replace that value.
  run_all(c);
  uint16_t v;
  // The host address is odd, so the value is copied out rather than read through a uint16_t
  // pointer.
  std::memcpy(&v, rdram.host() + 0x123455, 2);
  EXPECT_EQ(v, 0xABCD);
}

TEST(CheatCompiler, TestsAndConditionalFlags) {
  vcr_test::Rdram rdram;
  // Together the two bytes form the half-word 0x1234 that the D1 and D3 rows test.
  rdram.byte(0x200000) = 0x12;
  rdram.byte(0x200001) = 0x34;
  struct Case {
    const char* code;
    bool result;
  };
  // D0 and D2 test a byte for equal and not equal, D1 and D3 do the same for a half-word; each
  // pair of values shows both outcomes.
  const Case cases[] = {
      {"D0200000 0012", true}, {"D0200000 0013", false}, {"D2200000 0012", false}, {"D2200000 0013", true},
      {"D1200000 1234", true}, {"D1200000 1235", false}, {"D3200000 1234", false}, {"D3200000 1235", true},
      {"D0A00000 0012", true},  // 0xA00000 wraps onto 0x200000
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    CoreCheat cheat;
    ASSERT_TRUE(cht_compile(c.code, cheat));
    ASSERT_EQ(cheat.instructions.size(), 1u);
    // second marks the instruction as a test, and first() returns its outcome; plain writes carry
    // false there, as checked at the end.
    EXPECT_TRUE(cheat.instructions[0].second);
    EXPECT_EQ(cheat.instructions[0].first(), c.result);
  }
  CoreCheat write;
  ASSERT_TRUE(cht_compile("80200000 0001\n81200000 0001", write));
  for (auto& [op, cond] : write.instructions) EXPECT_FALSE(cond);
}

// 0x7FFFFD XOR 2 is 0x7FFFFF, the last host byte, so the second byte of the half-word would fall
// outside the 8 MiB.
TEST(CheatCompiler, HalfWordAtTheLastAddressTouchesNothing) {
  vcr_test::Rdram rdram;
  auto before = rdram.words;
  // The second code reaches the same address by wrapping 0xFFFFFD. The third is a button code, so
  // the query has to report the button as held or its write would not be attempted at all.
  for (const char* code : {"817FFFFD 1234", "81FFFFFD 1234", "897FFFFD 1234"}) {
    CoreCheat c;
    ASSERT_TRUE(cht_compile(code, c));
    cht_set_gs_button_query([] { return true; });
    // A write that is dropped still returns true.
    EXPECT_TRUE(c.instructions[0].first());
    cht_set_gs_button_query(nullptr);
  }
  EXPECT_EQ(rdram.words, before);
  CoreCheat d1, d3, last;
  ASSERT_TRUE(cht_compile("D17FFFFD 0000", d1));
  ASSERT_TRUE(cht_compile("D37FFFFD 0000", d3));
  // Memory is all zeros here, so a half-word read as 0 would make D1 true. An unreachable
  // half-word instead counts as not equal to anything: D1 fails and D3 holds.
  EXPECT_FALSE(d1.instructions[0].first());
  EXPECT_TRUE(d3.instructions[0].first());
  // The neighbouring half-words are still reached.
  uint16_t v;
  // 0x7FFFFF XOR 2 is 0x7FFFFD, so host bytes 0x7FFFFD and 0x7FFFFE are written; 0x7FFFFE below
  // maps to 0x7FFFFC.
  ASSERT_TRUE(cht_compile("817FFFFF BEEF", last));
  run_all(last);
  std::memcpy(&v, rdram.host() + 0x7FFFFD, 2);
  EXPECT_EQ(v, 0xBEEF);
  ASSERT_TRUE(cht_compile("817FFFFE CAFE", last));
  run_all(last);
  std::memcpy(&v, rdram.host() + 0x7FFFFC, 2);
  EXPECT_EQ(v, 0xCAFE);
}

TEST(CheatCompiler, NoMemoryAttachedOrSmallerRdram) {
  // No Rdram exists in this test, so the engine has no memory. The write does nothing and returns
  // true, while the test for 0 fails: missing memory does not read as zero.
  CoreCheat w, t;
  ASSERT_TRUE(cht_compile("80000000 0001", w));
  ASSERT_TRUE(cht_compile("D0000000 0000", t));
  EXPECT_TRUE(w.instructions[0].first());
  EXPECT_FALSE(t.instructions[0].first());

  // With 4 MiB attached, 0x500000 is past the end. Wrapping it to the attached size would hit
  // 0x100000, so finding every word still zero shows that such writes are dropped.
  std::vector<uint32_t> small(0x400000 / 4, 0);
  cht_attach_rdram(small.data(), 0x400000);
  CoreCheat high;
  ASSERT_TRUE(cht_compile("80500000 00FF\n81500000 FFFF", high));
  run_all(high);
  EXPECT_EQ(std::count(small.begin(), small.end(), 0u), long(small.size()));
  // The engine was given a pointer into small, which dies with this test, so it has to be detached
  // first.
  cht_attach_rdram(nullptr, 0);
}

TEST(CheatCompiler, GsButtonWrites) {
  vcr_test::Rdram rdram;
  // Static so that the lambda can read it without a capture. It keeps its value if the test is
  // repeated in one process, hence the explicit reset before the first run.
  static bool held = false;
  cht_set_gs_button_query([] { return held; });
  CoreCheat c;
  ASSERT_TRUE(cht_compile("88100000 0011\n89100002 2233", c));
  held = false;
  for (auto& [op, cond] : c.instructions) EXPECT_TRUE(op());  // true also when the button is up
  EXPECT_EQ(rdram.byte(0x100000), 0);
  held = true;
  run_all(c);
  EXPECT_EQ(rdram.byte(0x100000), 0x11);
  EXPECT_EQ(rdram.byte(0x100002), 0x22);
  EXPECT_EQ(rdram.byte(0x100003), 0x33);
  // Removes the query so that later tests do not start with the button held.
  cht_set_gs_button_query(nullptr);
}

TEST(CheatCompiler, SerialCodes) {
  struct Case {
    const char* code;
    size_t instructions;
    std::vector<Write> writes;
  };
  // In 50000402 0001 the 04 is the count, 02 the address step and 0001 the value step. The next
  // line gives the start, so 80100000 0010 becomes 10, 11, 12, 13 at every second byte from
  // 0x100000. In the wrapping row C0 + 80 is 0x140, stored as 40, and adding 80 again gives C0.
  const Case cases[] = {
      {"50000402 0001\n80100000 0010",
       4,
       {{0x100000, 0x10}, {0x100002, 0x11}, {0x100004, 0x12}, {0x100006, 0x13}}},
      // The serial line is expanded whatever its own code type, and skipped lines in between do not count.
      {"50000201 0000\n-- note\nD0100000 00AA", 2, {{0x100000, 0xAA}, {0x100001, 0xAA}}},
      {"50000201 0000\nZZ100000 00AA", 2, {{0x100000, 0xAA}, {0x100001, 0xAA}}},
      {"50000201 0000\n50000301 0001", 2, {{0x000301, 0x01}, {0x000302, 0x01}}},
      // Addresses wrap at the end of RDRAM; values wrap within a byte.
      {"50000301 0080\n807FFFFE 00C0", 3, {{0x7FFFFE, 0xC0}, {0x7FFFFF, 0x40}, {0x000000, 0xC0}}},
      {"50000001 0001\n80100000 0010", 0, {}},                  // count 0
      {"80100000 0001\n50000402 0001", 1, {{0x100000, 0x01}}},  // a 50 line at the end
  };
  vcr_test::Rdram rdram;
  // Lives across the loop, so the message looked for at the end may come from any row; the first
  // one, with count 4, produces it.
  vcr_test::LogRecorder logs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    std::fill(rdram.words.begin(), rdram.words.end(), 0);
    CoreCheat cheat;
    ASSERT_TRUE(cht_compile(c.code, cheat));
    ASSERT_EQ(cheat.instructions.size(), c.instructions);
    // Holds for the row whose second line is a D0 code too: expanded by a serial line, it becomes
    // plain writes.
    for (auto& [op, cond] : cheat.instructions) EXPECT_FALSE(cond);
    run_all(cheat);
    for (const auto& w : c.writes) EXPECT_EQ(rdram.byte(w.address), w.value) << std::hex << w.address;
  }
  EXPECT_NE(std::find(logs.info.begin(), logs.info.end(), "[GS] Compiling 4 serial byte writes..."),
            logs.info.end());
}

TEST(CheatCompiler, Logs) {
  vcr_test::LogRecorder logs;
  CoreCheat c;
  // "x" is too short to be a code and is skipped with an info line; compiling then goes on and
  // stops at the lower-case d0, which the error repeats as it was written.
  EXPECT_FALSE(cht_compile("x\nd0123456 0001", c));
  ASSERT_EQ(logs.error.size(), 1u);
  EXPECT_EQ(logs.error[0], "[GS] Illegal instruction d0\n");
  EXPECT_EQ(logs.info, std::vector<std::string>{"[GS] Line skipped"});
}

class CheatFileTest : public ::testing::Test {
 protected:
  std::filesystem::path dir = test_paths::scratch_dir("cheat_file");
  // The engine's list is global, so it is emptied for the next test. The folder goes now rather
  // than at process exit, and the error_code keeps a failed removal from throwing.
  void TearDown() override {
    cht_set_list({});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// "a\nb\n" becomes "a\r\nb\r\n". A line break that already has a carriage return would get a
// second one.
std::string with_crlf(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

TEST_F(CheatFileTest, RoundTripWithBothLineEnds) {
  std::vector<CoreCheat> list(3);
  ASSERT_TRUE(cht_compile("80100000 0001\n81100002 BEEF", list[0]));
  list[0].name = "Infinite lives";
  ASSERT_TRUE(cht_compile("D0100000 0001\n80100001 0063\n", list[1]));  // already ends in a line break
  list[1].name = "";
  list[1].active = false;  // not stored
  list[2].name = "Broken";
  // Set by hand without compiling, so this cheat has text but no instructions; the writer must
  // work from the text.
  list[2].code = "ZZ100000 0001";
  cht_set_list(list);

  std::string text = cht_write_to_string();
  // The writer ends each code with a line break of its own, so the second cheat, which already had
  // one, is followed by a blank line. The reader drops that line again, as the codes read back
  // show.
  EXPECT_EQ(text,
            "--Infinite lives\n80100000 0001\n81100002 BEEF\n"
            "--\nD0100000 0001\n80100001 0063\n\n"
            "--Broken\nZZ100000 0001\n");

  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    std::string file_text = crlf ? with_crlf(text) : text;
    auto p = dir / "movie.cht";
    vcr_test::write_bytes(p, std::vector<uint8_t>(file_text.begin(), file_text.end()));
    // Starts with one element to show that reading replaces the list instead of adding to it.
    std::vector<CoreCheat> back(1);
    ASSERT_TRUE(cht_read_from_file(p, back));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].name, "Infinite lives");
    EXPECT_EQ(back[0].code, "80100000 0001\n81100002 BEEF\n");
    EXPECT_EQ(back[0].instructions.size(), 2u);
    EXPECT_EQ(back[1].name, "");
    EXPECT_EQ(back[1].code, "D0100000 0001\n80100001 0063\n");
    EXPECT_EQ(back[1].instructions.size(), 2u);
    EXPECT_TRUE(back[1].instructions[0].second);
    // A code that does not compile keeps its name and text and runs nothing.
    EXPECT_EQ(back[2].name, "Broken");
    EXPECT_EQ(back[2].code, "ZZ100000 0001\n");
    EXPECT_TRUE(back[2].instructions.empty());
    // The second cheat was inactive when written; as the file does not hold the flag, it comes
    // back active.
    for (auto& c : back) EXPECT_TRUE(c.active);
  }
}

TEST_F(CheatFileTest, ReaderEdges) {
  auto p = dir / "edges.cht";
  // Lines before the first "--" belong to no cheat and are dropped. A bare "--" starts a cheat
  // with an empty name, blank lines vanish, and a lone "-" stays in the code text but compiles to
  // nothing. The last heading has no line break and still counts.
  std::string text = "80100000 0001\nstray line\n--\n\n\n--Second\r\n80100000 0002\r\n-\n--Third";
  vcr_test::write_bytes(p, std::vector<uint8_t>(text.begin(), text.end()));
  std::vector<CoreCheat> cheats;
  ASSERT_TRUE(cht_read_from_file(p, cheats));
  ASSERT_EQ(cheats.size(), 3u);
  EXPECT_EQ(cheats[0].name, "");
  EXPECT_EQ(cheats[0].code, "");
  EXPECT_TRUE(cheats[0].instructions.empty());
  EXPECT_EQ(cheats[1].name, "Second");
  EXPECT_EQ(cheats[1].code, "80100000 0002\n-\n");
  EXPECT_EQ(cheats[1].instructions.size(), 1u);
  EXPECT_EQ(cheats[2].name, "Third");

  // An empty file is a valid one: the read succeeds and clears the three cheats left from above.
  vcr_test::write_bytes(p, {});
  ASSERT_TRUE(cht_read_from_file(p, cheats));
  EXPECT_TRUE(cheats.empty());

  vcr_test::LogRecorder logs;
  std::vector<CoreCheat> kept(2);
  EXPECT_FALSE(cht_read_from_file(dir / "missing.cht", kept));
  // A failed read leaves the caller's list as it was.
  EXPECT_EQ(kept.size(), 2u);
  ASSERT_EQ(logs.error.size(), 1u);
  EXPECT_NE(logs.error[0].find("cht_read_from_file failed to open file"), std::string::npos);
}

// A crafted file cannot take memory far beyond its size: serial codes compile up to a bound for the
// whole file (a cheat past it keeps its text and runs nothing), and a file over the size bound is
// refused like one that cannot be opened.
TEST_F(CheatFileTest, ReaderBoundsWhatAFileMayTake) {
  // Integer division: this many groups of 255 fit the bound, and fewer than 255 instructions are
  // left over. That is too few for the serial code of "Over" but enough for the single write of
  // "Small".
  constexpr size_t serial_per_cheat = cheat_max_instructions / 255;  // 255 writes each
  std::string big = "--Big\n";
  for (size_t i = 0; i < serial_per_cheat; ++i) big += "5000FF01 0000\n80100000 0001\n";
  const std::string text = big + "--Over\n5000FF01 0000\n80100000 0001\n--Small\n80100000 0002\n";
  auto p = dir / "bounds.cht";
  vcr_test::write_bytes(p, std::vector<uint8_t>(text.begin(), text.end()));
  std::vector<CoreCheat> cheats;
  {
    // Kept in a block of its own so that it is gone before the second recorder below is made.
    vcr_test::LogRecorder logs;
    ASSERT_TRUE(cht_read_from_file(p, cheats));
    EXPECT_NE(std::find(logs.error.begin(), logs.error.end(),
                        fmt::format("[GS] Too many instructions (at most {} in one code or cheat file)",
                                    cheat_max_instructions)),
              logs.error.end());
  }
  ASSERT_EQ(cheats.size(), 3u);
  EXPECT_EQ(cheats[0].instructions.size(), serial_per_cheat * 255);
  EXPECT_EQ(cheats[1].name, "Over");
  EXPECT_EQ(cheats[1].code, "5000FF01 0000\n80100000 0001\n");
  EXPECT_TRUE(cheats[1].instructions.empty());
  EXPECT_EQ(cheats[2].instructions.size(), 1u);  // what is left of the bound still serves
  // One code alone is bound the same way.
  CoreCheat one;
  // substr(6) cuts off the heading "--Big\n", leaving the codes that just fit; the serial code
  // added behind them goes over the bound and makes the whole compile fail.
  EXPECT_FALSE(cht_compile(big.substr(6) + "5000FF01 0000\n80100000 0001\n", one));
  EXPECT_TRUE(one.instructions.empty());

  // One byte over the bound is refused and the list stays untouched. With that byte removed the
  // file has exactly the allowed size and is read; holding just line breaks, it yields no cheats
  // and empties the list.
  std::string huge(cheat_file_max_size + 1, '\n');
  vcr_test::write_bytes(p, std::vector<uint8_t>(huge.begin(), huge.end()));
  vcr_test::LogRecorder logs;
  std::vector<CoreCheat> kept(2);
  EXPECT_FALSE(cht_read_from_file(p, kept));
  EXPECT_EQ(kept.size(), 2u);
  ASSERT_EQ(logs.error.size(), 1u);
  EXPECT_NE(logs.error[0].find("not read"), std::string::npos);
  huge.pop_back();
  vcr_test::write_bytes(p, std::vector<uint8_t>(huge.begin(), huge.end()));
  EXPECT_TRUE(cht_read_from_file(p, kept));
  EXPECT_TRUE(kept.empty());
}

TEST_F(CheatFileTest, EmptyListWritesNothing) {
  cht_set_list({});
  EXPECT_EQ(cht_write_to_string(), "");
}

}  // namespace
