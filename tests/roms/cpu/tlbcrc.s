# A cartridge whose CRC1 is one of the three that reach their ROM through 0x7F000000 without a TLB
# entry: a load from 0x7F000010 reads cartridge offset 0x32A00. The program is padded so that offset
# (program offset 0x31A00, behind the 0x1000 bytes before the program) holds a marker. See
# tlbcrc.expected.

  .set noreorder
  .set noat
  .include "n64.inc"
  .include "../cpu/cpu.inc"

  .section .text.start, "ax"
  .globl _start
_start:
  li    $t1, 0x7F000010
  lw    $t0, 0($t1)
  test_result 0, $t0
  lw    $t0, 4($t1)
  test_result 1, $t0
  test_done

  .space 0x31A00 - (. - _start)
  .word 0xC0FFEE11, 0x22334455
  .space 0x40000 - (. - _start)
