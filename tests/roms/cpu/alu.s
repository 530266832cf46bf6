# Integer ALU, shifts and multiply/divide: 32-bit results sign-extended, no overflow traps, 64-bit
# shifts, HI/LO, and the division edge cases (zero divisor, most negative value by -1).
# Results: 64-bit values as (high, low) word pairs; see alu.expected.

  .set noreorder
  .set noat
  .include "n64.inc"
  .include "../cpu/cpu.inc"

  .section .text.start, "ax"
  .globl _start
_start:
  addiu $t0, $zero, -1
  result64 0, $t0
  lui   $t0, 0x8000
  result64 2, $t0
  ori   $t0, $t0, 0x1234                # keeps the upper bits
  result64 4, $t0
  andi  $t1, $t0, 0xFFFF                # clears them
  result64 6, $t1

  li    $t1, 0x7FFFFFFF
  li    $t3, 1
  add   $t2, $t1, $t3                   # wraps: no overflow exception on this machine
  result64 8, $t2
  dli   $t1, 0x0000000180000000
  sll   $t2, $t1, 0                     # 32-bit result, sign-extended
  result64 10, $t2
  dli   $t1, 0x8000000000000000
  dsra32 $t2, $t1, 31                   # shift by 63
  result64 12, $t2
  li    $t1, 1
  dsll32 $t2, $t1, 31
  result64 14, $t2
  dli   $t1, -1
  li    $t3, 60
  dsrlv $t2, $t1, $t3
  result64 16, $t2

  li    $t1, -1
  multu $t1, $t1
  mfhi  $t2
  result64 18, $t2
  mflo  $t2
  result64 20, $t2
  li    $t3, 1
  dmult $t1, $t3                        # -1 * 1
  mfhi  $t2
  result64 22, $t2
  mflo  $t2
  result64 24, $t2
  dli   $t1, 0x4000000000000000
  li    $t3, 4
  dmult $t1, $t3
  mfhi  $t2
  result64 26, $t2
  mflo  $t2
  result64 28, $t2

  li    $t1, -7
  li    $t3, 2
  div   $zero, $t1, $t3                 # the bare instruction (no assembler checks)
  mflo  $t2
  result64 30, $t2
  mfhi  $t2
  result64 32, $t2
  li    $t1, 0x80000000
  li    $t3, -1
  div   $zero, $t1, $t3                 # most negative by -1: the dividend, remainder 0
  mflo  $t2
  result64 34, $t2
  mfhi  $t2
  result64 36, $t2
  dli   $t1, 0x8000000000000000
  ddiv  $zero, $t1, $t3
  mflo  $t2
  result64 38, $t2
  mfhi  $t2
  result64 40, $t2
  li    $t2, 0x11
  mthi  $t2
  li    $t2, 0x22
  mtlo  $t2
  div   $zero, $t1, $zero               # zero divisor: HI and LO unchanged
  ddivu $zero, $t1, $zero
  mfhi  $t2
  result64 42, $t2
  mflo  $t2
  result64 44, $t2

  li    $t1, -5
  li    $t2, 3
  sltu  $t3, $t1, $t2
  result64 46, $t3
  slt   $t3, $t1, $t2
  result64 48, $t3
  li    $t1, 5
  sltiu $t3, $t1, -1                    # the immediate is sign-extended, then compared unsigned
  result64 50, $t3
  nor   $t3, $zero, $zero
  result64 52, $t3
  li    $t1, 1
  dsubu $t3, $zero, $t1
  result64 54, $t3
  li    $t1, 0x80000000
  sra   $t2, $t1, 4
  result64 56, $t2
  srl   $t2, $t1, 4
  result64 58, $t2
  dli   $t1, 0x100000000
  daddiu $t2, $t1, -2
  result64 60, $t2
  addiu $zero, $zero, 5                 # a write to r0 is discarded
  result64 62, $zero

  test_done
