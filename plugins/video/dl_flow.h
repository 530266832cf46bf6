#pragma once
// The task loop and display-list control flow. Render thread only.
#include <cstdint>

inline constexpr uint32_t DL_STACK_SIZE = 18;
// Commands one task may run before it is ended as a runaway (a list branching to itself).
inline constexpr uint64_t DL_COMMAND_BUDGET = 4'000'000;

extern uint32_t dl_stack[DL_STACK_SIZE];
extern uint32_t dl_stack_index;
extern uint32_t dl_command_byte;
extern uint32_t dl_next_command_byte;
extern uint32_t dl_task_count;
extern bool vid_frame_skipped;
// The w1 of the last RDP-half-1 command.
extern uint32_t rdp_half_1;

void vid_compute_vi_size();
void dl_call(uint32_t address);
void dl_branch(uint32_t address);
void dl_end();
void dl_branch_on_depth(uint32_t address, uint32_t vertex, float depth);
void dl_cull(uint32_t first, uint32_t last);
void dl_run_inline(uint32_t address, uint32_t count);
void dl_skip(uint32_t bytes);

namespace video_testing {
// The per-task command budget (DL_COMMAND_BUDGET unless set; the fuzz target keeps it small).
void set_command_budget(uint64_t commands);
}  // namespace video_testing
