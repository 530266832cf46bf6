# Code that changes code: a routine rewritten through KSEG0 and through its KSEG1 alias after it ran, then
# reached again by a jump; a routine in a TLB-mapped page that is unmapped, mapped back unchanged, and then
# mapped back after its physical page changed. Results: see smc.expected.

  .set noreorder
  .set noat
  .include "n64.inc"

.macro map_code virtual
  mtc0  $zero, $0                       # entry 0
  li    $t0, \virtual
  mtc0  $t0, $10
  li    $t0, (0x200 << 6) | 0x7         # physical 0x00200000, valid, dirty, global
  mtc0  $t0, $2
  li    $t0, 0x1
  mtc0  $t0, $3                         # the odd page: invalid (global bit only)
  mtc0  $zero, $5
  nop
  tlbwi
.endm

  .section .text.start, "ax"
  .globl _start
_start:
  jal   patched
  nop
  test_result 0, $v0                    # 1: the routine as loaded

  la    $t1, patched
  li    $t2, 0x24020002                 # addiu v0, zero, 2
  sw    $t2, 0($t1)                     # through KSEG0
  jal   patched
  nop
  test_result 1, $v0                    # 2: the jump sees the new word

  li    $t3, 0x20000000
  or    $t1, $t1, $t3                   # the KSEG1 alias of the same word
  li    $t2, 0x24020003                 # addiu v0, zero, 3
  sw    $t2, 0($t1)
  jal   patched
  nop
  test_result 2, $v0                    # 3: a store through the alias is seen too

  # The mapped routine: "addiu v0, zero, 5; jr ra; nop" at physical 0x00200000.
  li    $t1, 0xA0200000
  li    $t2, 0x24020005
  sw    $t2, 0($t1)
  li    $t2, 0x03E00008
  sw    $t2, 4($t1)
  sw    $zero, 8($t1)
  map_code 0x00400000
  li    $t9, 0x00400000
  jalr  $t9
  nop
  test_result 3, $v0                    # 5
  map_code 0x00600000                   # the page leaves the TLB
  map_code 0x00400000                   # and comes back unchanged
  jalr  $t9
  nop
  test_result 4, $v0                    # 5 again
  map_code 0x00600000
  li    $t1, 0xA0200000
  li    $t2, 0x24020006
  sw    $t2, 0($t1)                     # changed while unmapped
  map_code 0x00400000
  jalr  $t9
  nop
  test_result 5, $v0                    # 6: the changed page is rebuilt

  test_done

patched:
  addiu $v0, $zero, 1
  jr    $ra
  nop
