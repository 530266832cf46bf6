# Branches and jumps: delay slots, likely branches nullifying theirs, links (JAL sign-extended,
# BGEZAL zero-extended, JALR into rd, the link written after the slot), a linking branch on r31
# itself, and loops. Results: see branch.expected.

  .set noreorder
  .set noat
  .include "n64.inc"
  .include "../cpu/cpu.inc"

  .section .text.start, "ax"
  .globl _start
_start:
  move  $t1, $zero
  beq   $zero, $zero, 1f
  addiu $t1, $t1, 1                     # slot of a taken branch: runs
  addiu $t1, $t1, 0x10                  # skipped
1:
  test_result 0, $t1

  bne   $zero, $zero, 1f
  addiu $t2, $zero, 2                   # slot of a branch not taken: runs
  addiu $t2, $t2, 0x20                  # falls through
1:
  test_result 1, $t2

  move  $t3, $zero
  li    $t4, 1
  beql  $zero, $t4, 1f
  addiu $t3, $t3, 1                     # likely, not taken: nullified
  addiu $t3, $t3, 0x10
1:
  test_result 2, $t3

  move  $t3, $zero
  bnel  $zero, $t4, 1f
  addiu $t3, $t3, 1                     # likely, taken: runs
  addiu $t3, $t3, 0x10
1:
  test_result 3, $t3

  move  $t3, $zero
  li    $t4, -1
  bgezl $t4, 1f
  addiu $t3, $t3, 1
  addiu $t3, $t3, 0x20
1:
  test_result 4, $t3

  jal   sub_save_ra
  nop
after_jal:
  dsrl32 $t0, $s1, 0
  test_result 5, $t0                    # JAL links sign-extended: 0xFFFFFFFF
  la    $t5, after_jal
  subu  $t0, $s1, $t5
  test_result 6, $t0

  bgezal $zero, sub_save_ra
  nop
after_bgezal:
  dsrl32 $t0, $s1, 0
  test_result 7, $t0                    # the REGIMM links are zero-extended: 0
  la    $t5, after_bgezal
  subu  $t0, $s1, $t5
  test_result 8, $t0

  li    $ra, -1
  move  $t7, $zero
  # bltzal $ra, 1f (the assembler refuses rs = r31): decides on r31's old (negative) value
  .word (1 << 26) | (31 << 21) | (16 << 16) | ((((bltzal_target - .) >> 2) - 1) & 0xFFFF)
  addiu $t7, $t7, 1
after_bltzal:
  addiu $t7, $t7, 0x10
bltzal_target:
  test_result 9, $t7
  la    $t5, after_bltzal
  subu  $t0, $ra, $t5
  test_result 10, $t0

  la    $t0, sub_save_t1
  jalr  $t1, $t0
  nop
after_jalr:
  la    $t5, after_jalr
  subu  $t0, $s1, $t5
  test_result 11, $t0

  la    $t0, 1f
  jr    $t0
  addiu $t8, $zero, 7
  addiu $t8, $t8, 1
1:
  test_result 12, $t8

  li    $ra, 0x1234
  jal   sub_return
  move  $s4, $ra                        # the slot sees the old link register
  test_result 13, $s4

  li    $t0, 10
  move  $t1, $zero
1:
  addiu $t1, $t1, 3
  addiu $t0, $t0, -1
  bnez  $t0, 1b
  nop
  test_result 14, $t1

  li    $t0, 1
  move  $t1, $zero
  bgtz  $t0, 1f
  nop
  addiu $t1, $t1, 1
1:
  blez  $t0, 2f
  nop
  addiu $t1, $t1, 2
2:
  test_result 15, $t1

  li    $t0, -1
  move  $t1, $zero
  bltz  $t0, 1f
  nop
  addiu $t1, $t1, 1
1:
  bgez  $t0, 2f
  nop
  addiu $t1, $t1, 2
2:
  test_result 16, $t1

  test_done

sub_save_ra:
  move  $s1, $ra
  jr    $ra
  nop
sub_save_t1:
  move  $s1, $t1
  jr    $t1
  nop
sub_return:
  jr    $ra
  nop
