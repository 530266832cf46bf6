# A game's frame loop for movies: read controller 1 through the PIF, wait for the VI interrupt in an
# idle loop (BEQ on a flag the handler sets, J left through EPC, or BEQL, by turns), read Count right
# after the wait and fold it and the buttons into a running value. A movie of it replays identically on
# another engine only if every engine skips the idle loops to the same Count. Result words 0..2: frame
# number, running value, last buttons; never done.

  .set noreorder
  .set noat
  .include "n64.inc"
  .include "../cpu/cpu.inc"

  .equ PIF_CMD_BLOCK, 0xA0300000
  .equ PIF_ANS_BLOCK, 0xA0300040

# Waits for the SI interrupt that ends a transfer and acknowledges it (t0 = SI_BASE).
.macro si_wait_done
1:
  lw    $t1, SI_STATUS($t0)
  andi  $t1, $t1, SI_STATUS_INTR
  beqz  $t1, 1b
  nop
  sw    $zero, SI_STATUS($t0)
.endm

  .section .text.start, "ax"
  .globl _start
_start:
  install_handler handler
  move  $s4, $zero                      # the handler returns to EPC
  li    $t9, VI_BASE
  li    $t0, PIF_CMD_BLOCK
  li    $t1, (1 << 24) | (4 << 16) | (JOY_CMD_READ_BUTTONS << 8) | 0xFF
  sw    $t1, 0($t0)
  li    $t1, 0xFFFFFF00 | JOY_END
  sw    $t1, 4($t0)
  addiu $t2, $t0, 8
  addiu $t3, $t0, 60
1:
  sw    $zero, 0($t2)
  bne   $t2, $t3, 1b
  addiu $t2, $t2, 4
  li    $t1, JOY_CONTROL_RUN
  sw    $t1, 60($t0)
  li    $t1, MI_BASE
  li    $t0, 0x0080                     # set the VI mask
  sw    $t0, MI_INTR_MASK($t1)
  mfc0  $t0, $12
  ori   $t0, $t0, 0x0401                # IE and IM2
  mtc0  $t0, $12
  move  $s1, $zero                      # frame number
  move  $s2, $zero                      # running value

frame:
  li    $t0, SI_BASE
  li    $t1, PIF_CMD_BLOCK & PHYS_MASK
  sw    $t1, SI_DRAM_ADDR($t0)
  li    $t1, PIF_RAM_PHYS
  sw    $t1, SI_PIF_ADDR_WR64B($t0)
  si_wait_done
  li    $t1, PIF_ANS_BLOCK & PHYS_MASK
  sw    $t1, SI_DRAM_ADDR($t0)
  li    $t1, PIF_RAM_PHYS
  sw    $t1, SI_PIF_ADDR_RD64B($t0)
  si_wait_done
  li    $t2, PIF_ANS_BLOCK
  lw    $s3, 4($t2)                     # the buttons and the stick

  move  $s0, $zero
  andi  $t0, $s1, 3
  beqz  $t0, wait_beq
  addiu $t0, $t0, -1
  beqz  $t0, wait_j
  addiu $t0, $t0, -1
  beqz  $t0, wait_beql
  nop
  # The fourth frame of four: some straight-line work before the wait, which the skip must count.
  addu  $t3, $s2, $s3
  xor   $t3, $t3, $s1
  sll   $t3, $t3, 1
wait_beq:
  beq   $s0, $zero, wait_beq
  nop
  b     waited
  nop
wait_j:
  la    $s4, waited
1:
  j     1b
  nop
wait_beql:
  beql  $s0, $zero, wait_beql
  nop
waited:
  move  $s4, $zero
  mfc0  $t0, $9
  sll   $t1, $s2, 5
  addu  $s2, $s2, $t1                   # s2 * 33
  addu  $s2, $s2, $t0
  xor   $s2, $s2, $s3
  addiu $s1, $s1, 1
  test_result 0, $s1
  test_result 1, $s2
  test_result 2, $s3
  j     frame
  nop

handler:
  sw    $zero, VI_CURRENT($t9)          # the VI: acknowledged
  beqz  $s4, 1f
  addiu $s0, $zero, -1
  mtc0  $s4, $14
1:
  nop
  eret
