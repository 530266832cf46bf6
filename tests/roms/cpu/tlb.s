# The TLB: an entry mapping virtual 0x2000 to physical 0x00100000 read and written through, misses
# through the general vector (an entry covers the address) and the refill vector (none does), a store
# to a clean page (TLBS), and TLBP/TLBR. See tlb.expected.
#
# The mapped page is the page of the result block; the program touches it at offset 0x800, far past
# the results it writes.

  .set noreorder
  .set noat
  .include "n64.inc"
  .include "../cpu/cpu.inc"

.macro tlb_write index, hi, lo0, lo1
  li    $t0, \index
  mtc0  $t0, $0
  li    $t0, \hi
  mtc0  $t0, $10
  li    $t0, \lo0
  mtc0  $t0, $2
  li    $t0, \lo1
  mtc0  $t0, $3
  mtc0  $zero, $5
  nop
  tlbwi
.endm

  .section .text.start, "ax"
  .globl _start
_start:
  install_vector 0x80000000, handler, 1
  install_vector 0x80000180, handler, 2
  move  $s7, $zero

  tlb_write 0, 0x00002000, (0x100 << 6) | 0x6, 0   # valid and dirty; the odd page invalid
  li    $t1, 0x2800
  li    $t2, 0x12345678
  sw    $t2, 0($t1)
  li    $t3, 0xA0100800
  lw    $t0, 0($t3)
  test_result 0, $t0                    # the store reached physical 0x00100800
  li    $t2, 0x9ABCDEF0
  sw    $t2, 4($t3)
  lw    $t0, 4($t1)
  test_result 1, $t0                    # the load reads it back through the mapping

  la    $s4, after_tlbl
  li    $t1, 0x3000
tlbl_at:
  lw    $t0, 0($t1)                     # the odd page is invalid
after_tlbl:
  andi  $t0, $s5, 0x7C
  test_result 2, $t0                    # TLBL
  test_result 3, $s3                    # BadVAddr
  la    $t1, tlbl_at
  subu  $t0, $s6, $t1
  test_result 4, $t0                    # EPC on the load
  test_result 5, $s2                    # through the general vector

  la    $s4, after_refill
  li    $t1, 0x00400000
  lw    $t0, 0($t1)                     # no entry at all
after_refill:
  andi  $t0, $s5, 0x7C
  test_result 6, $t0
  test_result 7, $s2                    # through the refill vector
  test_result 8, $s3

  tlb_write 1, 0x00004000, (0x101 << 6) | 0x2, 0   # valid, clean (not writable)
  li    $t3, 0xA0101000
  li    $t2, 0x55
  sw    $t2, 0($t3)
  li    $t1, 0x4000
  lw    $t0, 0($t1)
  test_result 9, $t0                    # loads translate
  la    $s4, after_tlbs
  li    $t2, 0x66
  sw    $t2, 0($t1)                     # a store to a clean page misses
after_tlbs:
  andi  $t0, $s5, 0x7C
  test_result 10, $t0                   # TLBS
  test_result 11, $s2
  lw    $t0, 0($t3)
  test_result 12, $t0                   # nothing written

  li    $t0, 0x00004000
  mtc0  $t0, $10
  nop
  tlbp
  mfc0  $t0, $0
  test_result 13, $t0                   # found in entry 1
  li    $t0, 0x00800000
  mtc0  $t0, $10
  nop
  tlbp
  mfc0  $t0, $0
  test_result 14, $t0                   # not found: bit 31

  mtc0  $zero, $0
  nop
  tlbr
  mfc0  $t0, $2
  test_result 15, $t0                   # EntryLo0 of entry 0
  mfc0  $t0, $10
  test_result 16, $t0                   # EntryHi
  mfc0  $t0, $5
  test_result 17, $t0                   # PageMask
  test_result 18, $s7                   # exceptions

  test_done

  resume_handler handler
