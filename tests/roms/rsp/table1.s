# An audio task of the first command table (its microcode data: 1, then 0xF0000F00 at 0x30): load
# 32 bytes, clear 8 of them, move them, save them to the output region.
  .set noreorder
  .include "rsp_task.inc"
  audio_input
  task 2, microcode, 8, ucode_data, list, list_end

  .data
  .balign 8
  .globl task_waits_for_dp
task_waits_for_dp:
  .word 0
ucode_data:
  .word 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0000F00, 0
list:
  .word 0x08000100, 0x01000020         # buffers: in 0x100, out 0x100, 32 bytes
  .word 0x04000000, input - 0x80000000  # load them from `input`
  .word 0x02000108, 0x00000008         # clear 8 bytes at 0x108
  .word 0x0A000100, 0x02000020         # move 0x100 -> 0x200, 32 bytes
  .word 0x08000100, 0x02000020         # buffers: out 0x200
  .word 0x06000000, 0x00310000         # save them to RDRAM 0x310000
list_end:
