# Boot stub: the first code the machine runs, from SP DMEM at 0xA4000040.
#
# It copies the program from cartridge offset 0x1000 to RDRAM with one PI DMA, waits for the
# transfer, acknowledges the PI interrupt, sets a stack and jumps to the program. The ROM writer
# (tools/romtool/romtool.py) fills in the parameter block below; it finds it by the magic "QNBT".
#
# The machine starts with interrupts disabled and leaves them so: the PI interrupt is only polled.

  .set noreorder
  .include "n64.inc"

  .section .text.start, "ax"
  .globl boot_entry
boot_entry:
  b     boot_main
  nop
  .ascii "QNBT"
boot_load_addr:  .word 0                # RDRAM address of the program (virtual, KSEG0)
boot_length:     .word 0                # program bytes at cartridge offset 0x1000, a multiple of 8
boot_entry_pc:   .word 0                # where to jump

boot_main:
  la    $t0, boot_load_addr
  lw    $s0, 0($t0)                     # load address
  lw    $s1, 4($t0)                     # length
  lw    $s2, 8($t0)                     # entry
  beqz  $s1, boot_jump                  # nothing to copy
  lui   $t1, %hi(PI_BASE)

  # A transfer may only start while the PI is idle.
1:
  lw    $t2, PI_STATUS($t1)
  andi  $t2, $t2, PI_STATUS_BUSY
  bnez  $t2, 1b
  nop

  li    $t3, PHYS_MASK
  and   $t4, $s0, $t3
  sw    $t4, PI_DRAM_ADDR($t1)
  li    $t4, CART_ROM_PHYS + 0x1000
  sw    $t4, PI_CART_ADDR($t1)
  addiu $t4, $s1, -1
  sw    $t4, PI_WR_LEN($t1)             # starts cartridge -> RDRAM

2:
  lw    $t2, PI_STATUS($t1)
  andi  $t2, $t2, PI_STATUS_BUSY
  bnez  $t2, 2b
  nop
  li    $t2, PI_STATUS_CLR_INTR
  sw    $t2, PI_STATUS($t1)             # the PI interrupt of the finished transfer

boot_jump:
  li    $sp, STACK_TOP
  jr    $s2
  nop
