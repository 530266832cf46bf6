// The microcode list, its identification and the family command tables.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/video/dl_flow.h"
#include "plugins/video/gbi.h"
#include "plugins/video/gbi_crc.h"
#include "plugins/video/gbi_handlers.h"
#include "plugins/video/geometry.h"
#include "plugins/video/render_queue.h"
#include "plugins/video/ucode_dialog.h"
#include "plugins/video/video_plugin.h"

// Both tables are null until gbi_init fills them with gbi_noop.
GbiHandler gbi_command_table[256];
GbiHandler gbi_skip_table[256];
GbiProfile gbi_profile;
// Belongs to the last microcode that gbi_detect_microcode had to examine, not always to
// ucode_current: a record found in the list is returned without a new CRC.
uint32_t ucode_crc = 0;
char ucode_text[256] = "Not Found";
MicrocodeRecord* ucode_current = nullptr;
uint32_t ucode_count = 0;

namespace {

struct KnownMicrocode {
  uint32_t type;
  uint32_t crc;
  const char* text;
};
// Row 3's credit after the version is not known here, so it matches by its beginning.
constexpr const char* kS2dex106Prefix = "RSP Gfx ucode S2DEX  1.06 ";
// The text search takes the first row that fits, and rows with the same text have the same type. A
// text with SW at position 4 is settled as Fast3D before the search, so the first two rows can
// only match by CRC.
constexpr KnownMicrocode kKnown[] = {
    {UCODE_WAVERACE, 0xD17906E2, "RSP SW Version: 2.0D, 04-01-96"},
    {UCODE_WAVERACE, 0x94C4C833, "RSP SW Version: 2.0D, 04-01-96"},
    {UCODE_S2DEX, 0x9DF31081, kS2dex106Prefix},
    {UCODE_DKR, 0x8D91244F, "Diddy Kong Racing"},
    {UCODE_DKR, 0x6E6FC893, "Diddy Kong Racing"},
    {UCODE_DKR, 0xBDE9D1FB, "Jet Force Gemini"},
    {UCODE_PERFECT_DARK, 0x1C4F7869, "Perfect Dark"},
};

constexpr const char* kNames[] = {"Fast3D", "F3DEX",  "F3DEX2",       "Line3D",  "L3DEX",      "L3DEX2",
                                  "S2DEX",  "S2DEX2", "Perfect Dark", "DKR/JFG", "Waverace US"};

// Held by pointer so that growth of the vector doesn't move a record that newer, older or
// ucode_current refers to.
std::vector<std::unique_ptr<MicrocodeRecord>> records;  // owns the list's records
MicrocodeRecord* ucode_head = nullptr;
MicrocodeRecord* ucode_tail = nullptr;
int (*chooser_override)() = nullptr;

// RDRAM is kept as 32-bit words in host order, so a big-endian byte address is flipped within its
// word: address 4 reads host byte 7.
uint8_t rdram_byte(uint32_t address) {
  return reinterpret_cast<const uint8_t*>(vid_host()->rdram)[address ^ 3];
}

void set(uint32_t byte, GbiHandler h) {
  gbi_command_table[byte] = h;
}

void profile_fast3d_layout(uint32_t depth) {
  gbi_profile.matrix_projection_bit = 1;
  gbi_profile.matrix_load_bit = 2;
  gbi_profile.matrix_push_bit = 4;
  gbi_profile.cull_front_bit = 0x1000;
  gbi_profile.cull_back_bit = 0x2000;
  gbi_profile.cull_both_mask = 0x3000;
  gbi_profile.dl_stack_depth = depth;
}

// Projection and push trade values compared with the Fast3D layout. The push value is also what
// gbi_matrix_f3dex2 inverts.
void profile_f3dex2_layout() {
  gbi_profile.matrix_projection_bit = 4;
  gbi_profile.matrix_load_bit = 2;
  gbi_profile.matrix_push_bit = 1;
  gbi_profile.cull_front_bit = 0x200;
  gbi_profile.cull_back_bit = 0x400;
  gbi_profile.cull_both_mask = 0x600;
  gbi_profile.dl_stack_depth = 18;
}

// The rows every Fast3D-layout family shares (B3, B4, B6-BA, BC, BD and the list commands).
void common_fast3d(bool pop_matrix = true) {
  set(0x03, gbi_move_memory);
  set(0x06, gbi_display_list);
  set(0xB3, gbi_rdp_half_2);
  set(0xB4, gbi_rdp_half_1);
  set(0xB6, gbi_clear_geometry_mode);
  set(0xB7, gbi_set_geometry_mode);
  set(0xB8, gbi_end_display_list);
  set(0xB9, gbi_set_other_mode_low);
  set(0xBA, gbi_set_other_mode_high);
  set(0xBB, gbi_texture);
  set(0xBC, gbi_move_word);
  if (pop_matrix) set(0xBD, gbi_pop_matrix);
  set(0x01, gbi_matrix);
  set(0x09, gbi_skip_next);
}

void build_fast3d_like(uint32_t vertex_family) {
  profile_fast3d_layout(10);
  common_fast3d();
  set(0x04, vertex_family == UCODE_PERFECT_DARK ? gbi_vertex_pd : gbi_vertex_fast3d);
  set(0xB1, gbi_four_triangles);
  set(0xB5, gbi_quad_fast3d);
  set(0xBE, gbi_cull_fast3d);
  set(0xBF, gbi_triangle_fast3d);
  // Each id must name the byte of the matching row above, or the batching and the skip table would
  // act on the wrong command.
  gbi_profile.id_triangle = 0xBF;
  gbi_profile.id_four_triangles = 0xB1;
  gbi_profile.id_quad = 0xB5;
}

void build_f3dex_like(bool lines) {
  profile_fast3d_layout(18);
  common_fast3d();
  set(0x04, gbi_vertex_f3dex);
  set(0xAF, gbi_load_microcode_command);
  set(0xB0, gbi_branch_on_depth);
  set(0xB2, gbi_modify_vertex);
  set(0xBE, gbi_cull_f3dex);
  if (lines) {
    set(0xB5, gbi_line_l3dex);
    gbi_profile.id_line = 0xB5;
  } else {
    set(0xB1, gbi_two_triangles_f3dex);
    set(0xB5, gbi_quad_f3dex);
    set(0xBF, gbi_triangle_f3dex);
    gbi_profile.id_triangle = 0xBF;
    gbi_profile.id_two_triangles = 0xB1;
    gbi_profile.id_quad = 0xB5;
  }
}

void build_f3dex2_like(uint32_t type) {
  profile_f3dex2_layout();
  set(0xDB, gbi_move_word_f3dex2);
  set(0xDD, gbi_load_microcode_command);
  set(0xDE, gbi_display_list);
  set(0xDF, gbi_end_display_list);
  set(0xE1, gbi_rdp_half_1);
  set(0xE2, gbi_set_other_mode_low_f3dex2);
  set(0xE3, gbi_set_other_mode_high_f3dex2);
  set(0xF1, gbi_rdp_half_2);
  // The 2D family gives the low command bytes other meanings, so it returns before the 3D rows
  // below could overwrite them.
  if (type == UCODE_S2DEX2) {
    set(0x01, gbi_obj_rectangle);
    set(0x02, gbi_obj_sprite);
    set(0x05, gbi_obj_load_texture);
    set(0x06, gbi_obj_load_texture_sprite);
    set(0x08, gbi_obj_load_texture);
    set(0x09, gbi_bg_scaled);
    set(0x0A, gbi_bg_copy);
    set(0xDC, gbi_obj_matrix);
    gbi_profile.id_object_rectangle = 0x01;
    gbi_profile.id_object_sprite = 0x02;
    gbi_profile.id_object_rectangle_r = 0xDA;
    // No row of this family changes the geometry mode, so the flags of a previous 3D microcode
    // would otherwise stay in force.
    geom.geometry_mode = 0;
    return;
  }
  set(0x01, gbi_vertex_f3dex2);
  set(0x02, gbi_modify_vertex);
  set(0x03, gbi_cull_f3dex);
  set(0x04, gbi_branch_on_depth);
  set(0xD7, gbi_texture_f3dex2);
  set(0xD8, gbi_pop_matrix_f3dex2);
  set(0xD9, gbi_geometry_mode);
  set(0xDA, gbi_matrix_f3dex2);
  set(0xDC, gbi_move_memory_f3dex2);
  if (type == UCODE_L3DEX2) {
    set(0x08, gbi_line_l3dex2);
    gbi_profile.id_line = 0x08;
  } else {
    set(0x05, gbi_triangle_f3dex2);
    set(0x06, gbi_two_triangles_f3dex);
    set(0x07, gbi_two_triangles_f3dex);
    gbi_profile.id_triangle = 0x05;
    gbi_profile.id_two_triangles = 0x06;
    gbi_profile.id_quad = 0x07;
  }
}

void build_family(uint32_t type) {
  // Every id starts unassigned, so a stale id of the previous family matches nothing.
  const GbiProfile fresh;
  // This also puts the matrix and cull bits back to their defaults, which are what remains for a
  // type with no case below.
  gbi_profile = fresh;
  switch (type) {
    case UCODE_FAST3D:
      build_fast3d_like(UCODE_FAST3D);
      break;
    case UCODE_F3DEX:
      build_f3dex_like(false);
      break;
    case UCODE_F3DEX2:
    case UCODE_L3DEX2:
    case UCODE_S2DEX2:
      build_f3dex2_like(type);
      break;
    case UCODE_LINE3D:
      profile_fast3d_layout(10);
      common_fast3d();
      set(0x04, gbi_vertex_fast3d);
      set(0xB5, gbi_line_line3d);
      set(0xBE, gbi_cull_fast3d);
      gbi_profile.id_line = 0xB5;
      break;
    case UCODE_L3DEX:
      build_f3dex_like(true);
      break;
    case UCODE_S2DEX:
      // Written out without common_fast3d, which would also add rows for the geometry mode, the
      // texture and the matrix pop.
      profile_fast3d_layout(18);
      set(0x01, gbi_bg_scaled);
      set(0x02, gbi_bg_copy);
      set(0x03, gbi_obj_rectangle);
      set(0x04, gbi_obj_sprite);
      set(0x05, gbi_obj_matrix);
      set(0x06, gbi_display_list);
      set(0xAF, gbi_load_microcode_command);
      set(0xB3, gbi_rdp_half_2);
      set(0xB4, gbi_rdp_half_1);
      set(0xB8, gbi_end_display_list);
      set(0xB9, gbi_set_other_mode_low);
      set(0xBA, gbi_set_other_mode_high);
      set(0xBC, gbi_move_word);
      set(0xC1, gbi_obj_load_texture);
      set(0xC2, gbi_obj_load_texture_sprite);
      set(0xC4, gbi_obj_load_texture);
      gbi_profile.id_object_rectangle = 0x03;
      gbi_profile.id_object_sprite = 0x04;
      gbi_profile.id_object_rectangle_r = 0xB2;
      geom.geometry_mode = 0;
      break;
    case UCODE_PERFECT_DARK:
      build_fast3d_like(UCODE_PERFECT_DARK);
      set(0x07, gbi_vertex_colour_address);
      geom_set_dkr_offsets(0, 0);
      break;
    case UCODE_DKR:
      profile_fast3d_layout(10);
      // Must come before the rows below, which replace its entries for 0x01, 0x09 and 0xBC.
      common_fast3d(false);
      set(0x01, gbi_matrix_dkr);
      set(0x04, gbi_vertex_dkr);
      set(0x05, gbi_dkr_triangles);
      set(0x07, gbi_dkr_display_list);
      set(0x09, gbi_noop);
      set(0xB1, gbi_four_triangles);
      set(0xB5, gbi_quad_fast3d);
      set(0xBC, gbi_move_word_dkr);
      set(0xBE, gbi_cull_fast3d);
      set(0xBF, gbi_dkr_set_addresses);
      // 0xBF sets addresses in this family, so id_triangle stays unassigned; otherwise a skipped
      // frame would lose that state.
      gbi_profile.id_four_triangles = 0xB1;
      gbi_profile.id_quad = 0xB5;
      gbi_profile.id_dkr_triangles = 0x05;
      geom_set_dkr_offsets(0, 0);
      break;
    case UCODE_WAVERACE:
      profile_fast3d_layout(10);
      common_fast3d();
      set(0x04, gbi_vertex_waverace);
      set(0xB1, gbi_two_triangles_waverace);
      set(0xB5, gbi_quad_waverace);
      set(0xBE, gbi_cull_fast3d);
      set(0xBF, gbi_triangle_waverace);
      gbi_profile.id_triangle = 0xBF;
      gbi_profile.id_two_triangles = 0xB1;
      gbi_profile.id_quad = 0xB5;
      break;
    default:
      break;  // an out-of-range dialog result: only the RDP commands
  }
}

// The order matters: gbi_noop fills every row, the RDP rows come next, and the family's rows go
// last so that they win where both use a byte. F3DEX2 replaces the gbi_noop at 0xF1 this way. The
// skip table is copied after that.
void rebuild_tables(uint32_t type) {
  for (auto& h : gbi_command_table) h = gbi_noop;
  gbi_add_rdp_commands();
  build_family(type);
  // A skipped frame draws nothing and changes every state a drawn one would: only the commands that
  // do nothing but draw are left out. Texture rectangles still run (they step over their two data
  // words and keep their tile and texture-mode changes, drawing nothing), and so do the DKR/JFG
  // triangle lists, whose records carry texture coordinates and the cull mode, and the 2D object
  // rectangles and sprites, which set up the tile and texture of the commands after them.
  std::memcpy(gbi_skip_table, gbi_command_table, sizeof gbi_command_table);
  const uint32_t drawing[] = {gbi_profile.id_triangle,
                              gbi_profile.id_two_triangles,
                              gbi_profile.id_four_triangles,
                              gbi_profile.id_quad,
                              gbi_profile.id_line,
                              gbi_profile.id_object_rectangle_r,
                              0xF6};
  // An id still at GBI_NO_ID is 256, one past the table, and the test keeps it from being written.
  for (uint32_t id : drawing)
    if (id < 256) gbi_skip_table[id] = gbi_noop;
}

// Without a chooser (or with none answered) only the RDP commands run and the picture may stay black:
// say which microcode it was, once for each in the life of the program (a game loads its microcode
// at every task, and every ROM start forgets the identified ones).
void warn_unidentified() {
  static std::mutex mutex;
  static std::set<uint32_t> warned;
  {
    std::lock_guard lock(mutex);
    if (!warned.insert(ucode_crc).second) return;
  }
  char crc[16];
  std::snprintf(crc, sizeof crc, "0x%08x", unsigned(ucode_crc));
  vid_log_warn(std::string("[Video] Unknown microcode (CRC ") + crc + ", text \"" + ucode_text +
               "\"): no family was chosen; only RDP commands are run.");
}

// Tries fixed positions in the text first, then the known texts, then the user. The default text,
// Not Found, fits neither of the first two and goes on to the chooser.
void classify_text(MicrocodeRecord* r) {
  const std::string_view t(ucode_text);
  // The length test comes first because substr throws for a position past the end; a short text
  // just doesn't match.
  auto at = [&](size_t pos, std::string_view s) {
    return t.size() >= pos + s.size() && t.substr(pos, s.size()) == s;
  };
  auto ch = [&](size_t pos) { return pos < t.size() ? t[pos] : '\0'; };
  if (at(4, "SW")) {
    r->type = UCODE_FAST3D;
    return;
  }
  if (at(4, "Gfx")) {
    r->no_near_clip = at(20, ".NoN") ? 1 : 0;
    int first = -1;
    if (at(14, "F3D")) first = UCODE_F3DEX;
    if (at(14, "L3D")) first = UCODE_L3DEX;
    if (at(14, "S2D")) first = UCODE_S2DEX;
    if (first >= 0) {
      // The version digit is at 28 for the first generation and at 31 for the second. The enum
      // puts each second-generation type right after its first, so F3DEX (1) + 1 is F3DEX2 (2).
      // With neither digit the search goes on below.
      if (ch(28) == '1') {
        r->type = static_cast<uint32_t>(first);
        return;
      }
      if (ch(31) == '2') {
        r->type = static_cast<uint32_t>(first + 1);
        return;
      }
    }
  }
  for (const auto& k : kKnown) {
    // Compares pointers, not characters: only the row built from that constant is matched by its
    // beginning.
    const bool prefix = k.text == kS2dex106Prefix;
    if (prefix ? t.substr(0, std::strlen(k.text)) == k.text : t == k.text) {
      r->type = k.type;
      return;
    }
  }
  const int chosen = ucode_dialog_show();
  // A negative choice wraps to a large type, which build_family answers with its default case.
  // Only a choice equal to UCODE_UNKNOWN makes gbi_load_microcode post the shutdown.
  r->type = static_cast<uint32_t>(chosen);
  if (chosen < 0 || chosen >= int(UCODE_UNKNOWN)) warn_unidentified();
}

}  // namespace

void gbi_noop(uint32_t, uint32_t, uint32_t, uint32_t) {}
void gbi_empty(uint32_t, uint32_t, uint32_t, uint32_t) {}

const char* gbi_microcode_name(uint32_t type) {
  // The bound is the length of kNames and must grow with it; other types give an empty string, not
  // null.
  return type < 11 ? kNames[type] : "";
}

int ucode_dialog_show() {
  if (chooser_override) return chooser_override();
  return ucode_dialog_run();
}

void gbi_init() {
  // Frees the records, so the list pointers and ucode_current must be cleared with it. With
  // ucode_current null, the next selection rebuilds the tables whatever its type. The chooser and
  // the warned CRCs are kept.
  records.clear();
  ucode_head = ucode_tail = ucode_current = nullptr;
  ucode_count = 0;
  gbi_profile = GbiProfile{};
  for (auto& h : gbi_command_table) h = gbi_noop;
  for (auto& h : gbi_skip_table) h = gbi_noop;
}

void gbi_add_rdp_commands() {
  set(0x00, gbi_empty);
  set(0xE6, gbi_empty);
  set(0xE7, gbi_empty);
  set(0xE8, gbi_empty);
  for (uint32_t b = 0xC8; b <= 0xCF; ++b) set(b, gbi_noop);
  set(0xF1, gbi_noop);
  const std::pair<uint32_t, GbiHandler> rdp[] = {
      {0xE4, rdp_texture_rectangle}, {0xE5, rdp_texture_rectangle_flip},
      {0xE9, rdp_full_sync},         {0xEA, rdp_set_key_gb_words},
      {0xEB, rdp_set_key_r},         {0xEC, rdp_set_convert},
      {0xED, rdp_set_scissor},       {0xEE, rdp_set_prim_depth},
      {0xEF, rdp_set_other_modes},   {0xF0, rdp_load_tlut},
      {0xF2, rdp_set_tile_size},     {0xF3, rdp_load_block},
      {0xF4, rdp_load_tile},         {0xF5, rdp_set_tile},
      {0xF6, rdp_fill_rectangle},    {0xF7, rdp_set_fill_colour},
      {0xF8, rdp_set_fog_colour},    {0xF9, rdp_set_blend_colour},
      {0xFA, rdp_set_prim_colour},   {0xFB, rdp_set_env_colour},
      {0xFC, rdp_set_combine},       {0xFD, rdp_set_texture_image_words},
      {0xFE, rdp_set_depth_image},   {0xFF, rdp_set_colour_image}};
  for (const auto& [b, h] : rdp) set(b, h);
}

// Searches from the head. A match compares both addresses and the low 16 bits of the size, and it
// leaves ucode_crc and ucode_text as they were.
MicrocodeRecord* gbi_detect_microcode(uint32_t text_address, uint32_t data_address, uint32_t data_size) {
  for (MicrocodeRecord* r = ucode_head; r; r = r->older)
    if (r->text_address == text_address && r->data_address == data_address &&
        r->data_size == (data_size & 0xFFFF))
      return r;
  records.push_back(std::make_unique<MicrocodeRecord>());
  MicrocodeRecord* r = records.back().get();
  r->text_address = text_address;
  r->data_address = data_address;
  r->data_size = static_cast<uint16_t>(data_size);
  r->older = ucode_head;
  if (ucode_head) ucode_head->newer = r;
  ucode_head = r;
  if (!ucode_tail) ucode_tail = r;
  ++ucode_count;

  // Drops the top three address bits: 0x80012000 becomes 0x12000. The 4096 bytes read next must
  // lie in RDRAM, which gbi_load_microcode checks before it calls.
  const uint32_t text = text_address & 0x1FFFFFFF;
  ucode_crc = crc32_update(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(vid_host()->rdram) + text, 4096);
  for (const auto& k : kKnown)
    if (k.crc == ucode_crc) {
      // A CRC match ends here, with no_near_clip at 0 and ucode_text not rewritten.
      r->type = k.type;
      return r;
    }

  // The text window is cut at RDRAM's end, and the text at 255 characters.
  const uint32_t data = data_address & 0x1FFFFFFF;
  // Data at 0x7FFC00 leaves a window of 1024 bytes; data past the end leaves 0, and the text stays
  // Not Found.
  const uint32_t window = data >= VID_RDRAM_SIZE ? 0 : std::min<uint32_t>(2048, VID_RDRAM_SIZE - data);
  std::snprintf(ucode_text, sizeof ucode_text, "Not Found");
  for (uint32_t i = 0; i + 3 <= window; ++i) {
    if (rdram_byte(data + i) != 'R' || rdram_byte(data + i + 1) != 'S' || rdram_byte(data + i + 2) != 'P')
      continue;
    uint32_t n = 0;
    // As a signed value, a byte of 0x80 or more is negative, so the text ends there as well as at
    // a newline, a zero or another low control code.
    while (n < sizeof ucode_text - 1 && i + n<window&& static_cast<int8_t>(rdram_byte(data + i + n))> 10) {
      ucode_text[n] = static_cast<char>(rdram_byte(data + i + n));
      ++n;
    }
    ucode_text[n] = '\0';
    break;
  }
  classify_text(r);
  return r;
}

void gbi_select_microcode(MicrocodeRecord* r) {
  if (r != ucode_head) {
    if (r->newer) r->newer->older = r->older;
    if (r->older) r->older->newer = r->newer;
    // Must come before newer is cleared below. A tail that isn't the head has a newer neighbour,
    // so the tail doesn't become null here.
    if (r == ucode_tail) ucode_tail = r->newer;
    r->newer = nullptr;
    r->older = ucode_head;
    if (ucode_head) ucode_head->newer = r;
    ucode_head = r;
  }
  // Two microcodes of the same type share the tables, so a change between them costs no rebuild.
  // ucode_current is set afterwards because the test needs the previous one.
  if (!ucode_current || ucode_current->type != r->type) rebuild_tables(r->type);
  ucode_current = r;
}

// The geometry and stack resets come first and happen even when the load is refused further down.
void gbi_load_microcode(uint32_t text_address, uint32_t data_address, uint32_t data_size) {
  geom.modelview_index = 0;
  geom.dirty |= 0x02;
  dl_stack_index = 0;
  for (auto& status : geom.s2dex_status) status = 0;
  const uint64_t text_end = uint64_t(text_address & 0x1FFFFFFF) + 4096;
  const uint64_t data_end = uint64_t(data_address & 0x1FFFFFFF) + (data_size & 0xFFFF);
  // Both ends are exclusive, so text at 0x7FF000, which ends at 0x800000, is accepted. A refused
  // load keeps the previous tables and record.
  if (text_end > VID_RDRAM_SIZE || data_end > VID_RDRAM_SIZE) return;
  MicrocodeRecord* r = gbi_detect_microcode(text_address, data_address, data_size);
  // The record stays in the list with this type, so loading the same microcode again posts the
  // shutdown without asking the user.
  if (r->type == UCODE_UNKNOWN) {
    vid_post_command(RENDER_SHUTDOWN);
    return;
  }
  gbi_select_microcode(r);
}

namespace video_testing {
// Stays in force across gbi_init, and is asked only for a microcode that no rule fits.
void set_ucode_chooser(int (*chooser)()) {
  chooser_override = chooser;
}
}  // namespace video_testing
