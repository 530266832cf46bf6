# Runs one RSP task the way a game's operating system starts one, and reports what it left:
#   - marks the output region OUT with 0xDEADBEEF (a skipped task leaves it so);
#   - copies the 64-byte task block `task_block` (from the task's own source) to DMEM at 0xFC0;
#   - clears the SP halt and broke bits with interrupt on break enabled, which starts the task;
#   - waits for the SP interrupt (and the DP interrupt when `task_waits_for_dp` is not 0);
#   result 0: SP status; result 1: MI interrupt bits SP and DP; results 2-17: the 16 words of OUT;
#   result 18 (only when waiting for the DP): DP command status bits 0x83.

  .set noreorder
  .include "n64.inc"

  .equ OUT,            0xA0310000
  .equ OUT_WORDS,      16
  .equ TASK_BLOCK,     SP_DMEM + 0xFC0
  .equ DPC_STATUS_REG, 0xA410000C

  .section .text.start, "ax"
  .globl _start
_start:
  li    $t0, OUT
  li    $t1, 0xDEADBEEF
  li    $t2, OUT_WORDS
1:
  sw    $t1, 0($t0)
  addiu $t2, $t2, -1
  bnez  $t2, 1b
  addiu $t0, $t0, 4

  run_rsp_task TASK_BLOCK
  la    $t2, task_waits_for_dp
  lw    $t2, 0($t2)
  beqz  $t2, 5f
  nop
4:
  lw    $t1, MI_INTR($t0)
  andi  $t1, $t1, MI_INTR_DP
  beqz  $t1, 4b
  nop
5:
  li    $t0, SP_BASE
  lw    $t1, SP_STATUS($t0)
  test_result 0, $t1
  li    $t0, MI_BASE
  lw    $t1, MI_INTR($t0)
  andi  $t1, $t1, MI_INTR_SP | MI_INTR_DP
  test_result 1, $t1

  li    $t0, OUT
  lui   $t1, %hi(TEST_RESULTS + 8)
  addiu $t1, $t1, %lo(TEST_RESULTS + 8)
  li    $t2, OUT_WORDS
6:
  lw    $t3, 0($t0)
  sw    $t3, 0($t1)
  addiu $t0, $t0, 4
  addiu $t2, $t2, -1
  bnez  $t2, 6b
  addiu $t1, $t1, 4

  la    $t2, task_waits_for_dp
  lw    $t2, 0($t2)
  beqz  $t2, 7f
  nop
  li    $t0, DPC_STATUS_REG
  lw    $t1, 0($t0)
  andi  $t1, $t1, 0x83
  test_result 18, $t1
7:
  test_done
