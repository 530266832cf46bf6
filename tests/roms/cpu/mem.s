# Loads and stores of every width and alignment, the unaligned LWL/LWR/LDL/LDR/SWL/SWR/SDL/SDR, and
# LL/SC (including an ERET between them). Results: see mem.expected.

  .set noreorder
  .set noat
  .include "n64.inc"
  .include "../cpu/cpu.inc"

  .section .text.start, "ax"
  .globl _start
_start:
  li    $s0, 0x80200000                 # data area
  li    $t0, 0x80010283
  sw    $t0, 0($s0)
  li    $t0, 0x84858687
  sw    $t0, 4($s0)

  lb    $t1, 0($s0)
  result64 0, $t1
  lbu   $t1, 0($s0)
  result64 2, $t1
  lh    $t1, 2($s0)
  result64 4, $t1
  lh    $t1, 0($s0)
  result64 6, $t1
  lhu   $t1, 0($s0)
  result64 8, $t1
  lw    $t1, 0($s0)
  result64 10, $t1
  lwu   $t1, 0($s0)
  result64 12, $t1
  ld    $t1, 0($s0)
  result64 14, $t1
  lb    $t1, 5($s0)
  result64 16, $t1

  li    $t0, 0x11223344
  sw    $t0, 8($s0)
  li    $t0, 0x55667788
  sw    $t0, 12($s0)
  sd    $zero, 16($s0)
  move  $t1, $zero
  lwl   $t1, 9($s0)                     # the four bytes from +9, across two words
  lwr   $t1, 12($s0)
  result64 18, $t1
  dli   $t1, 0xAAAAAAAAAAAAAAAA
  lwr   $t1, 8($s0)                     # only the low byte; the upper half is kept
  result64 20, $t1
  lwr   $t1, 11($s0)                    # the whole word, sign-extended
  result64 22, $t1
  li    $t1, 0x7F
  lwl   $t1, 11($s0)                    # one byte on top
  result64 24, $t1
  move  $t1, $zero
  ldl   $t1, 10($s0)
  ldr   $t1, 17($s0)
  result64 26, $t1

  li    $t1, 0x11223344
  li    $t2, 0xAABBCCDD
  sw    $t2, 24($s0)
  swl   $t1, 27($s0)                    # one byte: rt bits 31-24
  lw    $t3, 24($s0)
  test_result 28, $t3
  sw    $t2, 24($s0)
  swl   $t1, 25($s0)
  lw    $t3, 24($s0)
  test_result 29, $t3
  sw    $t2, 24($s0)
  swr   $t1, 24($s0)                    # the low byte of rt on top
  lw    $t3, 24($s0)
  test_result 30, $t3
  swr   $t1, 27($s0)                    # the whole word
  lw    $t3, 24($s0)
  test_result 31, $t3

  li    $t2, 0xAAAAAAAA
  sw    $t2, 32($s0)
  li    $t2, 0xBBBBBBBB
  sw    $t2, 36($s0)
  dli   $t1, 0x0102030405060708
  sdl   $t1, 34($s0)
  ld    $t3, 32($s0)
  result64 32, $t3
  sdr   $t1, 32($s0)
  ld    $t3, 32($s0)
  result64 34, $t3

  sw    $zero, 40($s0)
  sb    $t1, 40($s0)
  sh    $t1, 42($s0)
  lw    $t3, 40($s0)
  test_result 36, $t3
  sd    $t1, 48($s0)
  lw    $t3, 48($s0)
  test_result 37, $t3
  lw    $t3, 52($s0)
  test_result 38, $t3

  ll    $t0, 56($s0)
  li    $t0, 9
  sc    $t0, 56($s0)                    # succeeds
  test_result 39, $t0
  lw    $t3, 56($s0)
  test_result 40, $t3
  li    $t0, 10
  sc    $t0, 56($s0)                    # no LL before it: fails, stores nothing
  test_result 41, $t0
  lw    $t3, 56($s0)
  test_result 42, $t3
  ll    $t0, 56($s0)
  mfc0  $t2, $12
  ori   $t2, $t2, 0x2                   # EXL, so that ERET returns to EPC
  mtc0  $t2, $12
  la    $t3, after_eret
  mtc0  $t3, $14
  nop
  eret
after_eret:
  li    $t0, 11
  sc    $t0, 56($s0)                    # the ERET cleared the link: fails
  test_result 43, $t0
  li    $t3, 0xA0200000
  lw    $t3, 0($t3)                     # the same RDRAM through KSEG1
  test_result 44, $t3

  test_done
