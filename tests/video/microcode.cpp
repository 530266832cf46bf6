// The CRC, the microcode identification and the family command tables.
#include <cstdio>
#include <cstring>

#include "plugins/video/gbi.h"
#include "plugins/video/gbi_crc.h"
#include "plugins/video/gbi_handlers.h"
#include "plugins/video/ucode_dialog.h"
#include "tests/video/dlist_builder.h"
#include "tests/video/video_fixture.h"

namespace {

using namespace video_test;
namespace db = dlist_builder;

int chooser_result = 3;
int chooser_calls = 0;
int chooser() {
  ++chooser_calls;
  return chooser_result;
}

class Microcode : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    gbi_init();
    chooser_calls = 0;
    chooser_result = 3;
    video_testing::set_ucode_chooser(chooser);
  }
  void TearDown() override {
    video_testing::set_ucode_chooser(nullptr);
    VideoTest::TearDown();
  }
  uint32_t detect(const std::string& id, uint32_t size = 0x800, uint32_t salt = 1) {
    db::write_microcode(id, salt);
    return gbi_detect_microcode(db::kText, db::kData, size)->type;
  }
};

TEST(Crc, KnownValuesAndChaining) {
  const auto* s = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(crc32_update(0xFFFFFFFF, s, 9), 0xCBF43926u);
  EXPECT_EQ(crc32_update(0xFFFFFFFF, s, 0), 0u);
  EXPECT_EQ(crc32_update(0x12345678, s, 0), 0u);
  // Chained seeds: the register runs from the seed and is XORed with it at the end, so seed 0 gives
  // the raw register and feeding one result on as the next seed differs from one run.
  EXPECT_EQ(crc32_update(0, s, 1), crc32_update(0, s, 1));
  EXPECT_NE(crc32_update(crc32_update(0xFFFFFFFF, s, 4), s + 4, 5), 0xCBF43926u);
  uint8_t zero = 0;
  EXPECT_EQ(crc32_update(0, &zero, 1), 0u);  // table[0] is 0: a zero byte keeps a zero register
  // The palette form reads bytes 0 and 1 of each 8-byte entry only.
  uint8_t entries[24] = {'1', '2', 9, 9, 9, 9, 9, 9, '3', '4', 7, 7, 7, 7, 7, 7, '5', '6', 1, 1, 1, 1, 1, 1};
  const auto* six = reinterpret_cast<const uint8_t*>("123456");
  EXPECT_EQ(crc32_update_tlut(0xFFFFFFFF, entries, 3), crc32_update(0xFFFFFFFF, six, 6));
  EXPECT_EQ(crc32_update_tlut(0xFFFFFFFF, entries, 0), 0u);
}

// "RSP Gfx ucode " + the family at 14, padded so that the version starts at character 28.
std::string gfx(const std::string& family, const std::string& version) {
  std::string t = "RSP Gfx ucode " + family;
  t.resize(28, ' ');
  return t + version;
}

TEST_F(Microcode, TextRules) {
  struct Case {
    std::string text;
    uint32_t type;
    uint32_t no_near_clip;
    bool asks;
  } cases[] = {
      {"RSP SW Version: 2.0G, 09-30-96", UCODE_FAST3D, 0, false},
      {"RSP SWX", UCODE_FAST3D, 0, false},
      {gfx("F3DEX", "1.23 credit"), UCODE_F3DEX, 0, false},
      {gfx("F3DEX", "2.02 credit"), UCODE_F3DEX2, 0, false},  // not '1' at 28, '2' at 31
      {gfx("F3DEX.NoN", "2.02"), UCODE_F3DEX2, 0, false},     // ".NoN" at 19, not 20
      {gfx("F3DEX .NoN", "2.02"), UCODE_F3DEX2, 1, false},
      {gfx("F3DEX .NoN", "1.02"), UCODE_F3DEX, 1, false},  // both digits: '1' wins
      {gfx("L3DEX", "1.21"), UCODE_L3DEX, 0, false},
      {gfx("L3DEX", "2.02"), UCODE_L3DEX2, 0, false},
      {gfx("S2DEX", "1.07"), UCODE_S2DEX, 0, false},
      {gfx("S2DEX", "2.02"), UCODE_S2DEX2, 0, false},
      {gfx("F3DEX", "0.95"), 3, 0, true},   // neither digit: the known texts, then the chooser
      {"RSP Gfx ucode F3DEX", 3, 0, true},  // ends before 28
      {gfx("Z3DEX", "1.23"), 3, 0, true},
      {"RSP Gfx ucode S2DEX  1.06 credit of the tests", UCODE_S2DEX, 0, false},  // the known row's beginning
      {"RSP SW Version: 2.0D, 04-01-96", UCODE_FAST3D, 0, false},  // "SW" comes before the known texts
      {"xx Perfect Dark RSP", 3, 0, true},                         // the text starts at "RSP"
  };
  uint32_t salt = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    gbi_init();
    chooser_calls = 0;
    db::write_microcode(c.text, ++salt);
    const MicrocodeRecord* r = gbi_detect_microcode(db::kText, db::kData, 0x800);
    EXPECT_EQ(r->type, c.type);
    EXPECT_EQ(r->no_near_clip, c.no_near_clip);
    EXPECT_EQ(chooser_calls, c.asks ? 1 : 0);
  }
}

TEST_F(Microcode, NoRspTextIsNotFoundAndAsks) {
  chooser_result = UCODE_S2DEX2;
  EXPECT_EQ(detect("no marker here"), UCODE_S2DEX2);
  EXPECT_STREQ(ucode_text, "Not Found");
  EXPECT_EQ(chooser_calls, 1);
  // What the chooser dialog shows: the text's CRC, no data CRC, the text.
  char crc[16];
  std::snprintf(crc, sizeof crc, "0x%08x", ucode_crc);
  EXPECT_EQ(ucode_dialog_info_text(), std::string("Microcode CRC:\t\t") + crc +
                                          "\r\nMicrocode Data CRC:\t0x00000000\r\nMicrocode Text:\t\tNot Found");
}

TEST_F(Microcode, KnownCrcBeatsText) {
  db::write_microcode("RSP SW Version: 2.0G", 5);
  db::forge_text_crc(db::kText, 0xBDE9D1FB);
  const MicrocodeRecord* r = gbi_detect_microcode(db::kText, db::kData, 0x800);
  EXPECT_EQ(ucode_crc, 0xBDE9D1FBu);
  EXPECT_EQ(r->type, UCODE_DKR);
}

TEST_F(Microcode, RecordsAreKeyedByTheTriple) {
  EXPECT_EQ(detect("RSP SW Version"), UCODE_FAST3D);
  MicrocodeRecord* first = gbi_detect_microcode(db::kText, db::kData, 0x800);
  // A known triple is not identified again, whatever RDRAM now holds.
  db::write_microcode(gfx("F3DEX", "1.23"), 2);
  EXPECT_EQ(gbi_detect_microcode(db::kText, db::kData, 0x10800), first);  // the low 16 bits match
  EXPECT_EQ(ucode_count, 1u);
  MicrocodeRecord* second = gbi_detect_microcode(db::kText, db::kData, 0x900);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->type, UCODE_F3DEX);
  EXPECT_EQ(ucode_count, 2u);
}

TEST_F(Microcode, LongTextAndTextAtRdramEnd) {
  detect("RSP " + std::string(300, 'x'));
  EXPECT_EQ(std::strlen(ucode_text), 255u);
  // A text running up to RDRAM's last byte: the window is cut there.
  gbi_init();
  const uint32_t data = 0x800000 - 16;
  db::write_microcode("", 7);
  for (uint32_t i = 0; i < 16; ++i) fake_rsp_host::rdram_w8(data + i, "RSP Gfx SWxxxxxx"[i]);
  const MicrocodeRecord* r = gbi_detect_microcode(db::kText, data, 0);
  EXPECT_STREQ(ucode_text, "RSP Gfx SWxxxxxx");
  EXPECT_EQ(r->type, 3u);  // "Gfx" with no family: the chooser
}

TEST_F(Microcode, LoadSelectsAndBuildsTables) {
  db::write_microcode(gfx("F3DEX", "2.02"), 3);
  gbi_load_microcode(db::kText, db::kData, 0x800);
  ASSERT_NE(ucode_current, nullptr);
  EXPECT_EQ(ucode_current->type, UCODE_F3DEX2);
  EXPECT_EQ(gbi_command_table[0x01], &gbi_vertex_f3dex2);
  EXPECT_EQ(gbi_command_table[0xDE], &gbi_display_list);
  EXPECT_EQ(gbi_profile.dl_stack_depth, 18u);
  EXPECT_EQ(gbi_profile.matrix_push_bit, 1u);
  // Text or data beyond RDRAM keeps the current microcode.
  gbi_load_microcode(0x7FF800, db::kData, 0x800);
  gbi_load_microcode(db::kText, 0x7FFF00, 0x800);
  EXPECT_EQ(ucode_count, 1u);
  EXPECT_EQ(ucode_current->type, UCODE_F3DEX2);
}

TEST_F(Microcode, SameFamilyAlternationKeepsTables) {
  db::write_microcode(gfx("F3DEX", "1.23"), 3);
  db::write_microcode(gfx("F3DEX", "1.21"), 4, 0x110000, 0x112000);
  gbi_load_microcode(db::kText, db::kData, 0x800);
  gbi_command_table[0x42] = gbi_empty;  // a mark a rebuild would wipe
  gbi_load_microcode(0x110000, 0x112000, 0x800);
  gbi_load_microcode(db::kText, db::kData, 0x800);
  EXPECT_EQ(gbi_command_table[0x42], &gbi_empty);
  EXPECT_EQ(ucode_count, 2u);
}

TEST_F(Microcode, OutOfRangeChoiceBuildsOnlyRdpCommands) {
  chooser_result = -1;
  db::write_microcode("nothing", 9);
  gbi_load_microcode(db::kText, db::kData, 0x800);
  ASSERT_NE(ucode_current, nullptr);
  EXPECT_EQ(gbi_command_table[0x06], &gbi_noop);
  EXPECT_EQ(gbi_command_table[0xF6], &rdp_fill_rectangle);
}

// Where no chooser answers (outside Windows), the unidentified microcode is named once in the log:
// not again at its next task, nor after a ROM start forgot it; another one gets its own line.
TEST_F(Microcode, AnUnansweredChooserIsReportedOncePerMicrocode) {
  chooser_result = -1;
  db::write_microcode("RSP Gfx of the tests, unknown", 21);
  gbi_load_microcode(db::kText, db::kData, 0x800);
  const uint32_t crc = ucode_crc;
  gbi_load_microcode(db::kText, db::kData, 0x800);
  gbi_init();
  gbi_load_microcode(db::kText, db::kData, 0x800);
  auto warnings = fvh::lines("warn");
  ASSERT_EQ(warnings.size(), 1u);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08x", unsigned(crc));
  EXPECT_NE(warnings[0].find(hex), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("\"RSP Gfx of the tests, unknown\""), std::string::npos) << warnings[0];
  db::write_microcode("RSP Gfx of the tests, another", 22, 0x110000, 0x112000);
  gbi_load_microcode(0x110000, 0x112000, 0x800);
  EXPECT_EQ(fvh::lines("warn").size(), 2u);
  // A family chosen is nothing to report.
  chooser_result = UCODE_F3DEX;
  db::write_microcode("RSP Gfx of the tests, chosen", 23, 0x120000, 0x122000);
  gbi_load_microcode(0x120000, 0x122000, 0x800);
  EXPECT_EQ(fvh::lines("warn").size(), 2u);
}

TEST_F(Microcode, FamilyTableRows) {
  struct Row {
    uint32_t type;
    uint32_t byte;
    GbiHandler handler;
  } rows[] = {
      {UCODE_FAST3D, 0x04, gbi_vertex_fast3d},
      {UCODE_FAST3D, 0xBE, gbi_cull_fast3d},
      {UCODE_FAST3D, 0xAF, gbi_noop},
      {UCODE_F3DEX, 0xB0, gbi_branch_on_depth},
      {UCODE_F3DEX, 0xAF, gbi_load_microcode_command},
      {UCODE_LINE3D, 0xB5, gbi_line_line3d},
      {UCODE_L3DEX, 0xB5, gbi_line_l3dex},
      {UCODE_S2DEX, 0xBB, gbi_noop},
      {UCODE_S2DEX, 0xC4, gbi_obj_load_texture},
      {UCODE_S2DEX2, 0x0A, gbi_bg_copy},
      {UCODE_S2DEX2, 0xDC, gbi_obj_matrix},
      {UCODE_L3DEX2, 0x08, gbi_line_l3dex2},
      {UCODE_L3DEX2, 0x05, gbi_noop},
      {UCODE_PERFECT_DARK, 0x07, gbi_vertex_colour_address},
      {UCODE_PERFECT_DARK, 0x04, gbi_vertex_pd},
      {UCODE_DKR, 0x07, gbi_dkr_display_list},
      {UCODE_DKR, 0xBD, gbi_noop},
      {UCODE_DKR, 0xBF, gbi_dkr_set_addresses},
      {UCODE_WAVERACE, 0xB1, gbi_two_triangles_waverace},
      {UCODE_WAVERACE, 0x09, gbi_skip_next},
      {UCODE_F3DEX2, 0xF1, gbi_rdp_half_2},
      {UCODE_FAST3D, 0xF1, gbi_noop},
      {UCODE_FAST3D, 0xE7, gbi_empty},
      {UCODE_FAST3D, 0xCA, gbi_noop},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << gbi_microcode_name(r.type) << " 0x" << std::hex << r.byte);
    gbi_init();
    MicrocodeRecord rec;
    rec.type = r.type;
    gbi_select_microcode(&rec);
    EXPECT_EQ(gbi_command_table[r.byte], r.handler);
    gbi_init();  // the list must not keep the stack record
  }
}

TEST_F(Microcode, SkipTableDropsDrawing) {
  MicrocodeRecord rec;
  rec.type = UCODE_F3DEX2;
  gbi_select_microcode(&rec);
  for (uint32_t b : {0x05u, 0x06u, 0x07u, 0xF6u}) {
    EXPECT_NE(gbi_command_table[b], &gbi_noop) << b;
    EXPECT_EQ(gbi_skip_table[b], &gbi_noop) << b;
  }
  // State commands run; texture rectangles too, which step over their data words and draw nothing.
  for (uint32_t b : {0x01u, 0xF3u, 0xF4u, 0xDAu, 0xE4u, 0xE5u, 0xFCu, 0xF5u, 0xF2u})
    EXPECT_EQ(gbi_skip_table[b], gbi_command_table[b]) << b;
  // After S2DEX2, whose ids don't name the vertex command, F3DEX2's vertex load still runs skipped.
  MicrocodeRecord s2;
  s2.type = UCODE_S2DEX2;
  gbi_select_microcode(&s2);
  gbi_select_microcode(&rec);
  EXPECT_EQ(gbi_skip_table[0x01], &gbi_vertex_f3dex2);
  gbi_init();
}

}  // namespace
