# The post-boot register state, as the program finds it: the general registers that the boot stub
# leaves alone (64-bit, as high/low pairs), COP0 registers, FCR0 and SP IMEM words 0-7. Built once
# per lockout chip and video system; see boot_*.expected.

  .set noreorder
  .set noat
  .include "n64.inc"
  .include "../cpu/cpu.inc"

  .section .text.start, "ax"
  .globl _start
_start:
  move  $t0, $at                        # result64 needs at
  result64 0, $t0
  result64 2, $v0
  result64 4, $v1
  result64 6, $a0
  result64 8, $a1
  result64 10, $a2
  result64 12, $a3
  result64 14, $t5
  result64 16, $t6
  result64 18, $t7
  result64 20, $s4
  result64 22, $s6
  result64 24, $s7
  result64 26, $t8
  result64 28, $t9
  result64 30, $ra
  mfc0  $t0, $12
  test_result 32, $t0                   # Status
  mfc0  $t0, $16
  test_result 33, $t0                   # Config
  mfc0  $t0, $15
  test_result 34, $t0                   # PRevID
  mfc0  $t0, $4
  test_result 35, $t0                   # Context
  mfc0  $t0, $14
  test_result 36, $t0                   # EPC
  mfc0  $t0, $8
  test_result 37, $t0                   # BadVAddr
  mfc0  $t0, $30
  test_result 38, $t0                   # ErrorEPC
  cfc1  $t0, $0
  test_result 39, $t0                   # FCR0
  li    $t1, SP_IMEM
  .irp w, 0, 1, 2, 3, 4, 5, 6, 7
  lw    $t0, (\w * 4)($t1)
  test_result 40 + \w, $t0
  .endr

  test_done
