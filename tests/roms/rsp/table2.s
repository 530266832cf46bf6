# The same list in the second command table's forms (microcode data: 1, then anything but
# 0xF0000F00 at 0x30): lengths in bits 12-23 of the load and save commands 20 and 21.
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
  .word 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
list:
  .word 0x14020100, input - 0x80000000  # load 32 bytes to 0x100
  .word 0x02000108, 0x00000008         # clear 8 bytes at 0x108
  .word 0x0A000100, 0x02000020         # move 0x100 -> 0x200, 32 bytes
  .word 0x15020200, 0x00310000         # save 32 bytes from 0x200 to RDRAM 0x310000
list_end:
