# One page of straight-line code whose native code outgrows a block's first code buffer: 960 stores,
# each compiled with its check for code in the stored-to page. Result word 0: the last value stored.
# See codegrow.expected.

  .set noreorder
  .set noat
  .include "n64.inc"

  .section .text.start, "ax"
  .globl _start
_start:
  li    $t1, 0xA0200000
  li    $t0, 0x600DC0DE
  .rept 960
  sw    $t0, 0($t1)
  .endr
  lw    $t2, 0($t1)
  test_result 0, $t2
  test_done
