# Code in a TLB-mapped page rewritten through another mapping of its physical page, and through the
# physical page's unmapped aliases, while it runs: physical 0x00200000 is mapped at 0x00400000 (where
# the code runs) and at 0x00600000. Each routine stores a word into its own page through the pointer
# in t3, then reaches that word by a jump inside the page (J, or JR through t4): the new word must
# run. Results: see alias.expected.

  .set noreorder
  .set noat
  .include "n64.inc"

.equ RUN_AT, 0x00400000
.equ OTHER_MAPPING, 0x00600000

.macro map index, virtual
  li    $t0, \index
  mtc0  $t0, $0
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

# Runs the routine at RUN_AT + \at with t2 = `addiu v0, zero, \value` stored through \pointer + \word
# and stores v0 as result \index.
.macro rewrite_and_run index, at, word, pointer, value
  li    $t2, 0x24020000 | (\value)
  li    $t3, (\pointer) + (\word)
  li    $t4, RUN_AT + (\word)
  li    $t9, RUN_AT + (\at)
  jalr  $t9
  nop
  test_result \index, $v0
.endm

  .section .text.start, "ax"
  .globl _start
_start:
  # The routines, written through KSEG1. At 0x000: "sw t2, 0(t3); j RUN_AT + 0x20; nop" and at 0x020
  # "addiu v0, zero, 1; jr ra; nop"; at 0x100 the same with "jr t4" and its word at 0x120.
  la    $t0, routines
  li    $t1, 0xA0200000
  li    $t2, 0x60
1:
  lw    $t5, 0($t0)
  sw    $t5, 0($t1)
  addiu $t0, $t0, 4
  addiu $t2, $t2, -1
  bnez  $t2, 1b
  addiu $t1, $t1, 4
  map   0, RUN_AT
  map   1, OTHER_MAPPING

  # The first run stores the word it already holds, before that word is decoded.
  rewrite_and_run 0, 0x000, 0x020, OTHER_MAPPING, 1
  rewrite_and_run 1, 0x000, 0x020, OTHER_MAPPING, 2     # through the other mapping
  rewrite_and_run 2, 0x000, 0x020, 0xA0200000, 3        # through KSEG1
  rewrite_and_run 3, 0x000, 0x020, 0x80200000, 4        # through KSEG0
  rewrite_and_run 4, 0x000, 0x020, RUN_AT, 5            # through the mapping it runs from
  rewrite_and_run 5, 0x100, 0x120, OTHER_MAPPING, 1
  rewrite_and_run 6, 0x100, 0x120, OTHER_MAPPING, 2
  rewrite_and_run 7, 0x100, 0x120, 0xA0200000, 3
  rewrite_and_run 8, 0x100, 0x120, 0x80200000, 4
  rewrite_and_run 9, 0x100, 0x120, RUN_AT, 5
  test_done

  .align 4
routines:
  sw    $t2, 0($t3)
  .word 0x08000000 | (((RUN_AT + 0x20) >> 2) & 0x3FFFFFF)   # j RUN_AT + 0x20
  nop
  .rept 5
  nop
  .endr
  addiu $v0, $zero, 1
  jr    $ra
  nop
  .rept 0x100 / 4 - 11
  nop
  .endr
  sw    $t2, 0($t3)
  jr    $t4
  nop
  .rept 5
  nop
  .endr
  addiu $v0, $zero, 1
  jr    $ra
  nop
  .rept 0x60 - (0x100 / 4) - 11
  nop
  .endr
