// The graphics task loop and the display-list control flow.
#include "plugins/video/dl_flow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "plugins/video/gbi.h"
#include "plugins/video/gbi_handlers.h"
#include "plugins/video/geometry.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/render_hooks.h"
#include "plugins/video/render_queue.h"
#include "plugins/video/video_config.h"
#include "plugins/video/video_context.h"
#include "plugins/video/video_plugin.h"

// Runs a graphics task by fetching 8-byte commands from RDRAM and handing each to a table entry
// chosen by its top byte. The top entry of dl_stack is the program counter: it is moved past a
// command before the handler runs, so calls, branches, skips and ends only edit the stack and the
// loop carries on from there. A task stops when dl_end runs at the lowest level, when the counter
// leaves RDRAM or when the command budget is spent.
uint32_t dl_stack[DL_STACK_SIZE];
uint32_t dl_stack_index = 0;
uint32_t dl_command_byte = 0;
uint32_t dl_next_command_byte = 0;
uint32_t dl_task_count = 0;
bool vid_frame_skipped = false;
// Carries a word between commands: gbi_branch_on_depth uses it as its target and
// gbi_load_microcode_command as its second argument, so gbi_rdp_half_1 has to run before them.
uint32_t rdp_half_1 = 0;

namespace {

bool inline_running = false;
uint64_t command_budget = DL_COMMAND_BUDGET;

const uint32_t* rdram() {
  return vid_host()->rdram;
}
bool fits(uint64_t address, uint64_t bytes) {
  // The sum is 64-bit, since 0xFFFFFFF8 + 8 would wrap to 0 in 32 bits and pass.
  return address + bytes <= VID_RDRAM_SIZE;
}
uint32_t dmem_word(uint32_t offset) {
  return vid_host()->dmem[offset / 4];
}

// The command byte at `address`, 0 when that command lies outside RDRAM.
uint32_t next_byte(uint32_t address) {
  // +3 finds the top byte of a word on a little-endian host, the same byte as w0 >> 24.
  return fits(address, 8) ? reinterpret_cast<const uint8_t*>(rdram())[address + 3] : 0;
}

}  // namespace

void vid_reset_task_state() {
  dl_task_count = 0;
  rdp.load_tile = &rdp.tiles[7];
  geom.texture.tile0 = &rdp.tiles[0];
  geom.texture.tile1 = &rdp.tiles[1];
}

void vid_compute_vi_size() {
  const uint32_t* vi = vid_host()->vi_register;
  const int32_t h_end = vi[9] & 0x3FF, h_start = (vi[9] >> 16) & 0x3FF;
  const int32_t v_end = (vi[10] >> 1) & 0x1FF, v_start = (vi[10] >> 17) & 0x1FF;
  const float x_scale = float(vi[12] & 0xFFF) * (1.0f / 1024.0f);
  const float y_scale = float(vi[13] & 0xFFF) * (1.0f / 1024.0f);
  // A start above its end (no real mode does it) spans nothing.
  const int32_t h_span = h_end > h_start ? h_end - h_start : 0;
  const int32_t v_span = v_end > v_start ? v_end - v_start : 0;
  // A span of 640 with a scale register of 0x200 gives 640 x 0.5 = 320; vertically, a span of 237
  // at scale 1 gives 240.
  vi_width = static_cast<uint32_t>(float(h_span) * x_scale);
  vi_height = static_cast<uint32_t>(float(v_span) * y_scale * 1.0126582f);
  if (vi_width == 0) vi_width = 320;
  if (vi_height == 0) vi_height = 240;
}

void vid_process_dlist() {
  const VireoHostServices* host = vid_host();
  vid_frame_skipped = host->get_frame_skipped && host->get_frame_skipped();
  if (!vid_frame_skipped) {
    vid_compute_vi_size();
    vid_update_pixel_scale();
    // Once per shown frame, not per task nor per vertical interrupt: a game that draws a frame in
    // several tasks would lose the earlier ones.
    if (video_config.clear_override && vid_take_frame_clear(host->vi_register[1] & 0xFFFFFF))
      vid_clear_colour();
  }
  dl_stack[0] = dmem_word(0xFF0);
  dl_stack_index = 0;
  dl_in_task = true;
  dl_halt = false;
  // The word is a size in bytes at 64 per matrix, so 640 means 10 entries.
  geom.modelview_depth = std::min<uint32_t>(dmem_word(0xFE4) / 64, GEOM_MODELVIEW_MAX);
  geom.modelview_index = 0;
  geom.dirty |= 0x02;
  geom.modelview[0] = mat_identity();
  gbi_load_microcode(dmem_word(0xFD0), dmem_word(0xFD8), dmem_word(0xFDC) & 0xFFFF);
  rdp_reset_other_modes();

  GbiHandler* table = vid_frame_skipped ? gbi_skip_table : gbi_command_table;
  // Copied once per task, so a newly set budget counts from the next task.
  uint64_t budget = command_budget;
  while (!dl_halt) {
    const uint32_t pc = dl_stack[dl_stack_index];
    if (!fits(pc, 8)) break;
    // A list that branches to itself would never end and hold the emulation thread with it.
    if (budget-- == 0) {
      vid_log_warn("[Video] A display list ran past " + std::to_string(command_budget) +
                   " commands; the task was ended.");
      break;
    }
    const uint32_t w0 = rdram()[pc / 4], w1 = rdram()[pc / 4 + 1];
    dl_command_byte = w0 >> 24;
    const uint32_t next = pc + 8;
    dl_stack[dl_stack_index] = next;
    dl_next_command_byte = next_byte(next);
    table[dl_command_byte](w0, w1, next, dl_command_byte);
    if (host->rcp_lag_counter) ++*host->rcp_lag_counter;
  }
  dl_in_task = false;
  ++dl_task_count;
  geom.dirty |= 0x04;
}

void dl_call(uint32_t address) {
  const uint32_t p = seg(address);
  if (!fits(p, 8)) return;
  // The level below keeps the return address. A call that is too deep is ignored and the list goes
  // on with its next command.
  if (dl_stack_index + 1 < gbi_profile.dl_stack_depth && dl_stack_index + 1 < DL_STACK_SIZE)
    dl_stack[++dl_stack_index] = p;
}

void dl_branch(uint32_t address) {
  const uint32_t p = seg(address);
  // The target replaces the current level, so its end returns to the caller of the list that
  // branched.
  if (fits(p, 8)) dl_stack[dl_stack_index] = p;
}

void dl_end() {
  if (dl_stack_index > 0)
    --dl_stack_index;
  else
    dl_halt = true;
}

void dl_branch_on_depth(uint32_t address, uint32_t vertex, float depth) {
  if (vertex >= GEOM_VERTEX_COUNT) return;
  const uint32_t p = seg(address);
  if (!fits(p, 8)) return;
  if (geom.vertices[vertex].z <= depth) dl_stack[dl_stack_index] = p;
}

void dl_cull(uint32_t first, uint32_t last) {
  if (first > last) {
    dl_end();
    return;
  }
  if (last >= GEOM_VERTEX_COUNT) return;  // indices past the vertex buffer cull nothing
  // Per axis the sign of the previous vertex's code: a code inside, or on the other side, keeps the list.
  int sx = 0, sy = 0, sz = 0;
  auto passes = [](float code, int& prev) {
    const int sign = code < 0 ? -1 : (code > 0 ? 1 : 0);
    if (sign == 0 || (prev != 0 && sign != prev)) return false;
    prev = sign;
    return true;
  };
  // Ending the list takes a non-zero code of one sign on all three axes over the whole range; a
  // single 0, or 1 followed by -1, keeps it.
  for (uint32_t i = first; i <= last; ++i) {
    const Vertex& v = geom.vertices[i];
    if (!passes(v.clip_x, sx) || !passes(v.clip_y, sy) || !passes(v.clip_z, sz)) return;
  }
  dl_end();
}

void dl_run_inline(uint32_t address, uint32_t count) {
  // An inline command naming an inline run would recurse without end.
  if (inline_running) return;
  const uint32_t p = seg(address);
  const uint64_t end = uint64_t(p) + 8ull * count;
  if (end > VID_RDRAM_SIZE) return;
  // Already past the inline command, so restoring it resumes the list there.
  const uint32_t saved = dl_stack[dl_stack_index];
  dl_stack[dl_stack_index] = p;
  inline_running = true;
  // A handler may move the counter, so its range is checked on each turn.
  while (dl_stack[dl_stack_index] < end && fits(dl_stack[dl_stack_index], 8)) {
    const uint32_t pc = dl_stack[dl_stack_index];
    const uint32_t w0 = rdram()[pc / 4], w1 = rdram()[pc / 4 + 1];
    dl_command_byte = w0 >> 24;
    dl_stack[dl_stack_index] = pc + 8;
    dl_next_command_byte = next_byte(pc + 8);
    gbi_command_table[dl_command_byte](w0, w1, pc + 8, dl_command_byte);
  }
  inline_running = false;
  dl_stack[dl_stack_index] = saved;
}

// The counter already stands past the running command, so 8 passes over exactly one.
void dl_skip(uint32_t bytes) {
  dl_stack[dl_stack_index] += bytes;
}

// The flow commands' word decoding.
void gbi_display_list(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // 0 calls and comes back, 1 branches for good; other values do nothing.
  const uint32_t param = (w0 >> 16) & 0xFF;
  if (param == 0) dl_call(w1);
  if (param == 1) dl_branch(w1);
}
void gbi_end_display_list(uint32_t, uint32_t, uint32_t, uint32_t) {
  dl_end();
}
void gbi_skip_next(uint32_t, uint32_t, uint32_t, uint32_t) {
  dl_skip(8);
}
// Indices come multiplied by 40, the last as one past the end: 80 and 200 give 2 to 4.
void gbi_cull_fast3d(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // w1 / 40 − 1 of a zero word wraps to a huge index, which culls nothing.
  dl_cull((w0 & 0xFFFFFF) / 40, w1 / 40 - 1);
}
// Indices come doubled: 0x10 and 0x1E give 8 to 15.
void gbi_cull_f3dex(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  dl_cull((w0 & 0xFFFF) >> 1, (w1 & 0xFFFF) >> 1);
}
void gbi_branch_on_depth(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  dl_branch_on_depth(rdp_half_1, (w0 & 0xFFF) >> 1, float(static_cast<int32_t>(w1)));
}
void gbi_load_microcode_command(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  // The low half of w0 holds one less than the value passed: 0x07FF gives 0x0800.
  gbi_load_microcode(w1, rdp_half_1, (w0 + 1) & 0xFFFF);
}
void gbi_dkr_display_list(uint32_t w0, uint32_t w1, uint32_t, uint32_t) {
  dl_run_inline(w1, (w0 >> 16) & 0xFF);
}
void gbi_rdp_half_1(uint32_t, uint32_t w1, uint32_t, uint32_t) {
  rdp_half_1 = w1;
}

namespace video_testing {
void set_command_budget(uint64_t commands) {
  command_budget = commands;
}
}  // namespace video_testing
