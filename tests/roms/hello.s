# The smallest result ROM: proves the boot stub loaded and entered the program, then reports.
#   result 0: 0x600DF00D
#   result 1: the address the program runs at (PROGRAM_BASE)
#   result 2: a word of this program's data, read back through its cached address
#   result 3: 0x0123456789ABCDEF >> 32 computed with 64-bit instructions (0x01234567)

  .set noreorder
  .include "n64.inc"

  .section .text.start, "ax"
  .globl _start
_start:
  li    $t0, 0x600DF00D
  test_result 0, $t0

  la    $t0, _start
  test_result 1, $t0

  la    $t1, hello_data
  lw    $t0, 0($t1)
  test_result 2, $t0

  lui   $t0, 0x0123
  ori   $t0, $t0, 0x4567
  dsll32 $t0, $t0, 0
  lui   $t1, 0x89AB
  ori   $t1, $t1, 0xCDEF
  dsll32 $t1, $t1, 0                    # drop the sign extension of the low half
  dsrl32 $t1, $t1, 0
  or    $t0, $t0, $t1
  dsrl32 $t0, $t0, 0
  test_result 3, $t0

  test_done

  .data
hello_data:
  .word 0xCAFEBABE
