# COP0: SYSCALL's exception (EPC, Cause), an exception in a delay slot (BD, EPC on the jump, no link),
# the Count/Compare interrupt taken at an MTC0 of Status and returned with ERET, register masks, Count
# between two jumps, and the COP1-unusable exception. Results: see cop0.expected.
#
# The handler counts entries in s7 and keeps the last Cause and EPC in s5 and s6. An interrupt is
# acknowledged by a Compare write (clears IP7) and returns to EPC; any other exception resumes at s4.

  .set noreorder
  .set noat
  .include "n64.inc"
  .include "../cpu/cpu.inc"

  .section .text.start, "ax"
  .globl _start
_start:
  install_handler handler
  move  $s7, $zero

  la    $s4, after_syscall
syscall_at:
  syscall
after_syscall:
  andi  $t0, $s5, 0xFF
  test_result 0, $t0                    # exception code 8
  la    $t1, syscall_at
  subu  $t0, $s6, $t1
  test_result 1, $t0                    # EPC at the syscall
  srl   $t0, $s5, 31
  test_result 2, $t0                    # not in a delay slot

  la    $s4, after_bd
  li    $ra, 0x55
jump_at:
  jal   _start                          # never reached: its slot raises the exception
  syscall
after_bd:
  test_result 3, $s5                    # BD and code 8
  la    $t1, jump_at
  subu  $t0, $s6, $t1
  test_result 4, $t0                    # EPC on the jump
  test_result 5, $ra                    # no link

  mfc0  $t0, $9
  addiu $t0, $t0, 200
  mtc0  $t0, $11                        # Compare 200 counts ahead
1:
  mfc0  $t1, $13
  andi  $t1, $t1, 0x8000
  beqz  $t1, 1b                         # until IP7 (interrupts are off: no exception yet)
  nop
  test_result 6, $t1
  mfc0  $t2, $12
  ori   $t2, $t2, 0x8001                # IE and IM7
enable_at:
  mtc0  $t2, $12                        # the pending timer interrupt is taken here
after_enable:
  test_result 7, $s7
  li    $t1, 0x807C
  and   $t0, $s5, $t1
  test_result 8, $t0                    # IP7, interrupt code 0
  la    $t1, after_enable
  subu  $t0, $s6, $t1
  test_result 9, $t0                    # EPC after the MTC0
  mfc0  $t3, $12
  andi  $t3, $t3, 0x3
  test_result 10, $t3                   # IE kept, EXL cleared by ERET
  mfc0  $t3, $12
  li    $t1, ~0x8001
  and   $t3, $t3, $t1
  mtc0  $t3, $12                        # interrupts off again

  li    $t0, -1
  mtc0  $t0, $10
  mfc0  $t1, $10
  test_result 11, $t1                   # EntryHi mask
  mtc0  $t0, $29
  mfc0  $t1, $29
  test_result 12, $t1                   # TagHi reads 0
  li    $t0, 5
  mtc0  $t0, $6
  mfc0  $t1, $6
  test_result 13, $t1                   # Wired
  mtc0  $zero, $13
  mfc0  $t1, $13
  test_result 14, $t1                   # Cause cleared
  mfc0  $t0, $9
  nop
  nop
  mfc0  $t1, $9
  subu  $t2, $t1, $t0
  test_result 15, $t2                   # Count moves only at jumps and branches
  li    $t0, 0x80001234
  mtc0  $t0, $14
  mfc0  $t1, $14
  test_result 16, $t1

  mfc0  $t0, $12
  li    $t1, ~0x20000000
  and   $t1, $t0, $t1
  mtc0  $t1, $12                        # CU1 off
  la    $s4, after_cu
cu_at:
  mfc1  $t2, $f0
after_cu:
  mtc0  $t0, $12
  test_result 17, $s5                   # coprocessor 1 unusable
  la    $t1, cu_at
  subu  $t0, $s6, $t1
  test_result 18, $t0
  test_result 19, $s7                   # exceptions taken in all

  test_done

handler:
  mfc0  $k0, $13
  mfc0  $k1, $14
  addiu $s7, $s7, 1
  move  $s5, $k0
  move  $s6, $k1
  andi  $k0, $k0, 0x7C
  bnez  $k0, 1f
  nop
  mfc0  $k0, $9
  addiu $k0, $k0, -1
  mtc0  $k0, $11                        # acknowledge the timer: Compare far away, IP7 cleared
  eret
1:
  mtc0  $s4, $14
  nop
  eret
