# Audio ROM: one AI buffer per VI, built by an audio task of the first command table.
#
# The left channel is a square wave of +0x2000 / -0x2000 with a half period of 54 samples, restarted
# in every buffer (so no sample is ever zero); the right channel holds the buffer's number, 1 for the
# first buffer, the same in all of its samples. The task loads both channels from RDRAM, interleaves
# them and saves the stereo buffer, which the CPU then hands to the AI. The DAC rate register holds
# 0x3FF (48,681,812 / 1,024 = 47,540 Hz on NTSC); a buffer is 792 frames, a little under one VI.
#
# Result 0 is the number of the last buffer queued (the ROM never writes the done word).

  .set noreorder
  .include "n64.inc"

  .equ FRAMES,      792
  .equ CHANNEL_LEN, FRAMES * 2            # bytes of one channel
  .equ BUFFER_LEN,  FRAMES * 4            # bytes of the stereo buffer
  .equ HALF_PERIOD, 54
  .equ HIGH,        0x2000
  .equ LOW,         0xE000
  .equ LEFT,        0xA0300000
  .equ RIGHT,       0xA0301000
  .equ OUT_PHYS,    0x00310000
  .equ TASK_BLOCK,  SP_DMEM + 0xFC0

  .section .text.start, "ax"
  .globl _start
_start:
  li    $t0, VI_BASE                    # VI timing (NTSC): the interrupt at half-line 2
  li    $t1, 2
  sw    $t1, VI_V_INTR($t0)
  li    $t1, 0x0000020D
  sw    $t1, VI_V_SYNC($t0)
  li    $t1, 0x00000C15
  sw    $t1, VI_H_SYNC($t0)

  li    $t0, LEFT                       # the square wave, once
  li    $t1, FRAMES
  li    $t2, HALF_PERIOD                # samples left in this half period
  li    $t3, HIGH
1:
  sh    $t3, 0($t0)
  addiu $t0, $t0, 2
  addiu $t2, $t2, -1
  bnez  $t2, 2f
  nop
  li    $t2, HALF_PERIOD
  xori  $t3, $t3, HIGH ^ LOW
2:
  addiu $t1, $t1, -1
  bnez  $t1, 1b
  nop

  li    $t0, AI_BASE
  li    $t1, 0x3FF
  sw    $t1, AI_DACRATE($t0)
  li    $t1, 0xF
  sw    $t1, AI_BITRATE($t0)
  li    $t1, 1
  sw    $t1, AI_CONTROL($t0)

  li    $s0, 1                          # buffer number
main_loop:
  li    $t0, MI_BASE                    # wait for the VI, then acknowledge it
3:
  lw    $t1, MI_INTR($t0)
  andi  $t1, $t1, MI_INTR_VI
  beqz  $t1, 3b
  nop
  li    $t0, VI_BASE
  sw    $zero, VI_CURRENT($t0)

  li    $t0, RIGHT                      # the right channel: the buffer number
  li    $t1, FRAMES
4:
  sh    $s0, 0($t0)
  addiu $t1, $t1, -1
  bnez  $t1, 4b
  addiu $t0, $t0, 2

  run_rsp_task TASK_BLOCK

  li    $t0, AI_BASE                    # hand the buffer to the AI
  li    $t1, OUT_PHYS
  sw    $t1, AI_DRAM_ADDR($t0)
  li    $t1, BUFFER_LEN
  sw    $t1, AI_LEN($t0)
  li    $t1, 0
  sw    $t1, AI_STATUS($t0)             # acknowledge the AI interrupt

  test_result 0, $s0
  b     main_loop
  addiu $s0, $s0, 1                     # (delay slot)

  .data
  .balign 8
task_block:
  .word 2                               # 0x00 audio
  .word 0                               # 0x04 flags
  .word 0, 0                            # 0x08 boot microcode
  .word microcode - 0x80000000          # 0x10 microcode text
  .word 8                               # 0x14
  .word ucode_data - 0x80000000         # 0x18 microcode data: the first table
  .word 0                               # 0x1C
  .word 0, 0, 0, 0                      # 0x20
  .word list - 0x80000000               # 0x30 the command list
  .word list_end - list                 # 0x34
  .word 0, 0                            # 0x38
microcode:
  .word 0, 0
ucode_data:
  .word 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0000F00, 0
list:
  .word 0x08000000, CHANNEL_LEN                      # in 0, count: one channel
  .word 0x04000000, LEFT & PHYS_MASK                 # load the left channel to 0
  .word 0x08000800, CHANNEL_LEN                      # in 0x800
  .word 0x04000000, RIGHT & PHYS_MASK                # load the right channel to 0x800
  .word 0x08000000, 0x10000000 | CHANNEL_LEN         # out 0x1000
  .word 0x0D000000, 0x08000000                       # interleave: first 0, second 0x800
  .word 0x08000000, 0x10000000 | BUFFER_LEN          # count: the stereo buffer
  .word 0x06000000, OUT_PHYS                         # save it
list_end:
