# Idle loops (a jump or branch to itself over a zero word) that the engines skip, with the Count they
# leave. Each case starts right after a jump, reads Count (C) and starts a PI DMA whose interrupt comes
# `ahead` counts after C + 4 (the DMA's register write brings Count up to date), runs `pad` more
# instructions (a VI_CURRENT read among them with `vi`, which brings Count up to date without servicing
# events), then idles; the handler reads Count and ends the loop. The results are that Count and the Count after the return, both minus C: the straight-line
# instructions before the loop, the distance to the event (1000, 1 to 5, already passed) and the
# loop's form (J, BEQ zero zero, BEQL zero zero; BEQ, BEQL and BGEZL on a register the handler
# changes, left on their not-taken path) all show in them. The last cases wait for the VI interrupt in
# an idle loop and read Count right after it, as a game does between frames. See idle.expected.

  .set noreorder
  .set noat
  .include "n64.inc"
  .include "../cpu/cpu.inc"

.equ FORM_J, 0
.equ FORM_BEQ_ZERO, 1
.equ FORM_BEQL_ZERO, 2
.equ FORM_BEQ_REG, 3
.equ FORM_BEQL_REG, 4
.equ FORM_BGEZL_REG, 5

# The handler continues at s4 (0: at EPC) and sets s0 to -1, which ends the register forms.
.macro idle_case index, form, ahead, pad, vi=0
  .if (\form) >= FORM_BEQ_REG
  move  $s4, $zero
  .else
  la    $s4, 9f
  .endif
  move  $s0, $zero
  li    $t0, 0x00200000
  sw    $t0, PI_DRAM_ADDR($t8)
  li    $t0, CART_ROM_PHYS
  sw    $t0, PI_CART_ADDR($t8)
  li    $t0, 8 * (\ahead) - 1          # the DMA takes a count per 8 bytes
  j     8f
  nop
8:
  mfc0  $s1, $9
  sw    $t0, PI_WR_LEN($t8)
  .rept \pad
  nop
  .endr
  .if \vi
  lw    $t1, VI_CURRENT($t9)
  .endif
7:
  .if (\form) == FORM_J
  j     7b
  .elseif (\form) == FORM_BEQ_ZERO
  beq   $zero, $zero, 7b
  .elseif (\form) == FORM_BEQL_ZERO
  beql  $zero, $zero, 7b
  .elseif (\form) == FORM_BEQ_REG
  beq   $s0, $zero, 7b
  .elseif (\form) == FORM_BEQL_REG
  beql  $s0, $zero, 7b
  .else
  bgezl $s0, 7b
  .endif
  nop
9:
  mfc0  $t1, $9
  subu  $t0, $s6, $s1
  test_result (\index), $t0
  subu  $t1, $t1, $s1
  test_result (\index)+1, $t1
.endm

  .section .text.start, "ax"
  .globl _start
_start:
  install_handler handler
  move  $s7, $zero
  move  $s4, $zero                      # the handler returns to EPC
  li    $t9, VI_BASE
  li    $t8, PI_BASE
  li    $t1, MI_BASE
  li    $t0, 0x0200                     # set the PI mask
  sw    $t0, MI_INTR_MASK($t1)
  mfc0  $t0, $12
  ori   $t0, $t0, 0x0401                # IE and IM2 (the RCP)
  mtc0  $t0, $12

  # J, by distance to the event (d) and by the instructions before the loop since the last update (n).
  idle_case 0, FORM_J, 1000, 0          # d 1000, n 0
  idle_case 2, FORM_J, 1002, 1          # d 1000, n 1
  idle_case 4, FORM_J, 1004, 1          # d 1002, n 1
  idle_case 6, FORM_J, 1004, 2          # d 1000, n 2
  idle_case 8, FORM_J, 1007, 2          # d 1003, n 2
  idle_case 10, FORM_J, 1, 0            # d 1
  idle_case 12, FORM_J, 3, 1            # d 1, n 1
  idle_case 14, FORM_J, 5, 1            # d 3
  idle_case 16, FORM_J, 6, 1            # d 4
  idle_case 18, FORM_J, 7, 1            # d 5
  idle_case 20, FORM_J, 4, 6            # passed during the instructions before the loop
  idle_case 22, FORM_J, 4, 6, 1         # passed, and Count brought up to date past it
  # BEQ zero, zero and BEQL zero, zero.
  idle_case 24, FORM_BEQ_ZERO, 1000, 0
  idle_case 26, FORM_BEQ_ZERO, 1004, 1
  idle_case 28, FORM_BEQ_ZERO, 1, 0
  idle_case 30, FORM_BEQ_ZERO, 4, 6, 1
  idle_case 32, FORM_BEQL_ZERO, 1000, 0
  idle_case 34, FORM_BEQL_ZERO, 1004, 1
  idle_case 36, FORM_BEQL_ZERO, 1005, 2
  idle_case 38, FORM_BEQL_ZERO, 4, 6, 1
  # On a register: the interrupt returns to the branch, which then falls through.
  idle_case 40, FORM_BEQ_REG, 1002, 1
  idle_case 42, FORM_BEQ_REG, 1005, 2
  idle_case 44, FORM_BEQL_REG, 1002, 1
  idle_case 46, FORM_BEQL_REG, 1005, 2
  idle_case 48, FORM_BGEZL_REG, 1002, 1
  idle_case 50, FORM_BGEZL_REG, 1005, 2
  test_result 52, $s7                   # interrupts taken

  # The VI interrupt instead of the PI's; the Count of each frame right after the wait, minus the
  # first one's.
  li    $t1, MI_BASE
  li    $t0, 0x0180                     # clear the PI mask, set the VI mask
  sw    $t0, MI_INTR_MASK($t1)
  sw    $zero, VI_CURRENT($t9)          # a VI raised meanwhile is forgotten
  move  $s4, $zero
  move  $s0, $zero
1:
  beq   $s0, $zero, 1b                  # the first VI
  nop
  mfc0  $s1, $9
  move  $s0, $zero
1:
  beq   $s0, $zero, 1b
  nop
  mfc0  $t0, $9
  subu  $t0, $t0, $s1
  test_result 53, $t0                   # one frame waited for by BEQ
  la    $s4, 2f
1:
  j     1b
  nop
2:
  mfc0  $t0, $9
  subu  $t0, $t0, $s1
  test_result 54, $t0                   # and one by J
  move  $s4, $zero
  move  $s0, $zero
  addiu $t2, $zero, 3
1:
  beql  $s0, $zero, 1b
  nop
  move  $s0, $zero
  addiu $t2, $t2, -1
  bgtz  $t2, 1b                         # three more by BEQL
  nop
  mfc0  $t0, $9
  subu  $t0, $t0, $s1
  test_result 55, $t0
  test_result 56, $s7

  li    $t1, MI_BASE
  li    $t0, 0x0040                     # clear the VI mask: test_done's loop waits undisturbed
  sw    $t0, MI_INTR_MASK($t1)
  test_done

handler:
  mfc0  $s6, $9
  addiu $s7, $s7, 1
  li    $k1, PI_STATUS_CLR_INTR
  sw    $k1, PI_STATUS($t8)             # the PI: acknowledged
  sw    $zero, VI_CURRENT($t9)          # the VI: acknowledged
  beqz  $s4, 3f
  addiu $s0, $zero, -1
  mtc0  $s4, $14
3:
  nop
  eret
