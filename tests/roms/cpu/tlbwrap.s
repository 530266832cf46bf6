# TLB entries whose halves wrap past 0xFFFFFFFF (16 MiB pages from an EntryHi near the top of the
# address space): the wrapped half maps and covers nothing (a miss there is a refill), the other half
# maps as usual, and writing over such an entry unmaps only what it mapped. Entry 0 wraps in its even
# half, entry 1 in its odd half. See tlbwrap.expected.

  .set noreorder
  .set noat
  .include "n64.inc"
  .include "../cpu/cpu.inc"

.macro tlb_write index, hi, lo0, lo1, mask
  li    $t0, \index
  mtc0  $t0, $0
  li    $t0, \hi
  mtc0  $t0, $10
  li    $t0, \lo0
  mtc0  $t0, $2
  li    $t0, \lo1
  mtc0  $t0, $3
  li    $t0, \mask
  mtc0  $t0, $5
  nop
  tlbwi
.endm

# A load through `addr` that is expected to miss: resumes after it with Cause, vector and BadVAddr.
.macro load_miss addr, label
  la    $s4, \label
  li    $t1, \addr
  lw    $t0, 0($t1)
\label:
.endm

  .section .text.start, "ax"
  .globl _start
_start:
  install_vector 0x80000000, handler, 1
  install_vector 0x80000180, handler, 2
  move  $s7, $zero
  li    $t3, 0xA0200010
  li    $t2, 0x13572468
  sw    $t2, 0($t3)
  li    $t3, 0xA0300010
  li    $t2, 0x2468ACE0
  sw    $t2, 0($t3)

  # Even half 0xFFFFE000 + 16 MiB wraps; the odd half 0x00FFE000-0x01FFDFFF maps physical 0x00200000.
  tlb_write 0, 0xFFFFE000, (0x100 << 6) | 0x6, (0x200 << 6) | 0x6, 0x01FFE000
  li    $t1, 0x00FFE010
  lw    $t0, 0($t1)
  test_result 0, $t0                    # through the odd half
  load_miss 0xFFFFE000, after_even
  andi  $t0, $s5, 0x7C
  test_result 1, $t0                    # TLBL
  test_result 2, $s2                    # refill: the wrapped half covers nothing
  test_result 3, $s3                    # BadVAddr
  load_miss 0x00000010, after_low
  test_result 4, $s2                    # refill: nor the addresses it wrapped onto

  # Even half 0xFE800000-0xFF7FFFFF maps physical 0x00300000; the odd half from 0xFF800000 wraps.
  tlb_write 1, 0xFE800000, (0x300 << 6) | 0x6, (0x100 << 6) | 0x6, 0x01FFE000
  li    $t1, 0xFE800010
  lw    $t0, 0($t1)
  test_result 5, $t0                    # through the even half
  load_miss 0xFF800000, after_odd
  test_result 6, $s2                    # refill
  test_result 7, $s3

  li    $t0, 0xFFFFE000
  mtc0  $t0, $10
  nop
  tlbp
  mfc0  $t0, $0
  test_result 8, $t0                    # TLBP finds entry 0
  mtc0  $zero, $0
  nop
  tlbr
  mfc0  $t0, $5
  test_result 9, $t0                    # PageMask as written
  mfc0  $t0, $10
  test_result 10, $t0                   # EntryHi as written

  # Writing over both: the old halves leave, the new small entries map.
  tlb_write 0, 0x00002000, (0x200 << 6) | 0x6, 0, 0
  tlb_write 1, 0x00004000, (0x300 << 6) | 0x6, 0, 0
  li    $t1, 0x00002010
  lw    $t0, 0($t1)
  test_result 11, $t0
  li    $t1, 0x00004010
  lw    $t0, 0($t1)
  test_result 12, $t0
  load_miss 0x00FFE010, after_gone
  test_result 13, $s2                   # the old odd half of entry 0 is gone: refill
  load_miss 0xFE800010, after_gone1
  test_result 14, $s2                   # the old even half of entry 1 too
  test_result 15, $s7                   # exceptions

  test_done

  resume_handler handler
