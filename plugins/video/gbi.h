#pragma once
// Microcode identification and the command tables the task loop dispatches through. Render thread
// only (tests call it on their own thread with no render thread running).
#include <cstdint>

using GbiHandler = void (*)(uint32_t w0, uint32_t w1, uint32_t next_address, uint32_t command_byte);

enum MicrocodeType : uint32_t {
  UCODE_FAST3D = 0,
  UCODE_F3DEX,
  UCODE_F3DEX2,
  UCODE_LINE3D,
  UCODE_L3DEX,
  UCODE_L3DEX2,
  UCODE_S2DEX,
  UCODE_S2DEX2,
  UCODE_PERFECT_DARK,
  UCODE_DKR,
  UCODE_WAVERACE,
  UCODE_UNKNOWN
};

struct MicrocodeRecord {
  uint32_t text_address = 0;
  uint32_t data_address = 0;
  uint16_t data_size = 0;
  uint32_t type = UCODE_UNKNOWN;
  uint32_t no_near_clip = 0;
  MicrocodeRecord* newer = nullptr;
  MicrocodeRecord* older = nullptr;
};

// The constants of the current family that the geometry, the triangle batching and the skip table
// read. Ids a builder doesn't assign are GBI_NO_ID, which matches no command byte.
inline constexpr uint32_t GBI_NO_ID = 0x100;
struct GbiProfile {
  uint32_t matrix_projection_bit = 1, matrix_load_bit = 2, matrix_push_bit = 4;
  uint32_t cull_front_bit = 0x1000, cull_back_bit = 0x2000, cull_both_mask = 0x3000;
  uint32_t dl_stack_depth = 10;
  uint32_t id_triangle = GBI_NO_ID, id_two_triangles = GBI_NO_ID, id_four_triangles = GBI_NO_ID;
  uint32_t id_quad = GBI_NO_ID, id_line = GBI_NO_ID, id_dkr_triangles = GBI_NO_ID;
  uint32_t id_object_rectangle = GBI_NO_ID, id_object_sprite = GBI_NO_ID, id_object_rectangle_r = GBI_NO_ID;
};

inline constexpr uint32_t VID_RDRAM_SIZE = 0x800000;

extern GbiHandler gbi_command_table[256];
extern GbiHandler gbi_skip_table[256];
extern GbiProfile gbi_profile;
extern uint32_t ucode_crc;
extern char ucode_text[256];
extern MicrocodeRecord* ucode_current;
extern uint32_t ucode_count;

void gbi_init();
void gbi_load_microcode(uint32_t text_address, uint32_t data_address, uint32_t data_size);
MicrocodeRecord* gbi_detect_microcode(uint32_t text_address, uint32_t data_address, uint32_t data_size);
void gbi_select_microcode(MicrocodeRecord* record);
void gbi_add_rdp_commands();
// The display names of the eleven families, by type.
const char* gbi_microcode_name(uint32_t type);

void gbi_noop(uint32_t, uint32_t, uint32_t, uint32_t);
void gbi_empty(uint32_t, uint32_t, uint32_t, uint32_t);

// The user's pick of a family for a microcode no rule identified (the chooser dialog on Windows).
int ucode_dialog_show();

namespace video_testing {
// Replaces the chooser: the function's result is the dialog's. Null restores the dialog.
void set_ucode_chooser(int (*chooser)());
}  // namespace video_testing
