# A task of a type no plugin knows: it is skipped, and the core completes it at once.
  .set noreorder
  .include "rsp_task.inc"
  audio_input
  task 7, microcode, 8, microcode, input, microcode

  .data
  .balign 8
  .globl task_waits_for_dp
task_waits_for_dp:
  .word 0
