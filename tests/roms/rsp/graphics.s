# A graphics task (with a display list, which No Video ignores): the RSP plugin hands it on and the
# core completes it with the SP and the DP interrupt.
  .set noreorder
  .include "rsp_task.inc"
  audio_input
  task 1, microcode, 8, microcode, display_list, display_list_end

  .data
  .balign 8
  .globl task_waits_for_dp
task_waits_for_dp:
  .word 1
display_list:
  .word 0xDF000000, 0x00000000         # end of display list
display_list_end:
