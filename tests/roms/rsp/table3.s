# The same list in the third command table's forms (microcode data whose first word is not 1 and
# does not end in 0x0F): buffers at fixed offsets from 0x4F0.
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
  .word 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
list:
  .word 0x04020010, input - 0x80000000  # load 32 bytes to 0x4F0 + 0x10
  .word 0x02000018, 0x00000008         # clear 8 bytes at 0x4F0 + 0x18
  .word 0x0A000010, 0x01100020         # move 0x4F0 + 0x10 -> 0x4F0 + 0x110, 32 bytes
  .word 0x06020110, 0x00310000         # save 32 bytes from 0x4F0 + 0x110 to RDRAM 0x310000
list_end:
