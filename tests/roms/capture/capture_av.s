# Capture ROM: a picture, a controller poll and a sound buffer at every frame, for the capture's
# checks of one video frame per VI and of the sound handed over meanwhile.
#
# Each frame: poll controller 1, set the DAC rate, queue one AI buffer, draw the whole 320x240
# 16-bit back buffer (a grey field with a 16x16 block at the top left whose colour is the frame
# number: red = bits 14-10, green = bits 9-5, blue = bits 4-0), draw the same picture through a
# graphics task (a display list of two fill rectangles, the block's fill colour written into it
# first) for a video plugin that draws display lists, wait for the vertical interrupt and show what
# the CPU drew.
#
# The AI buffer holds 536 stereo sample frames: each word is the left sample +8000 in its high half
# and the right sample -8000 in its low half. The DAC rate is 1520: 48681812 / 1521 = 32006 Hz.
#
# Buttons held at a poll choose what this frame does differently:
#   A   lag: the frame waits for two VIs, so the game polls every second VI
#   B   DAC rate 0xFFFFFFFF (1520 again at the next frame without B)
#   Z   the AI buffer is 0x1000 bytes at 0x007FFF00: its first 256 bytes are RDRAM's last, the rest
#       lies past RDRAM's end (those 256 bytes hold the same sample frames)
#
# Results: word 0 the frame number, word 1 the buttons of the last poll (the done word is never
# written).

  .set noreorder
  .include "n64.inc"
  .include "pad.inc"
  .include "gbi.inc"

  .equ FB0,            0xA0200000
  .equ FB1,            0xA0240000
  .equ PIF_CMD_BLOCK,  0xA0300000
  .equ PIF_ANS_BLOCK,  0xA0300040
  .equ AUDIO_BUF,      0xA0280000
  .equ AUDIO_FRAMES,   536
  .equ AUDIO_WORD,     0x1F40E0C0        # +8000 << 16 | (-8000 & 0xFFFF)
  .equ RDRAM_TAIL,     0xA07FFF00        # the last 256 bytes of the 8 MiB
  .equ RDRAM_TAIL_PHYS, 0x007FFF00
  .equ TAIL_LEN,       0x1000
  .equ DACRATE,        1520
  .equ BITRATE,        15                # 16-bit samples

  .equ SCREEN_W,       320
  .equ SCREEN_H,       240
  .equ BLOCK,          16

  .equ VI_NTSC_BURST,   0x03E52239
  .equ VI_NTSC_V_SYNC,  0x0000020D
  .equ VI_NTSC_H_SYNC,  0x00000C15
  .equ VI_NTSC_LEAP,    0x0C150C15
  .equ VI_NTSC_H_START, 0x006C02EC
  .equ VI_NTSC_V_START, 0x00230203       # 480 half-lines: 240 lines shown
  .equ VI_NTSC_V_BURST, 0x000E0204
  .equ VI_X_SCALE_320,  0x00000200
  .equ VI_Y_SCALE_240,  0x00000400
  .equ VI_V_INTR_LINE,  2
  .equ VI_CAP_STATUS,   VI_STATUS_TYPE_16 | VI_STATUS_AA_RESAMPLE | VI_STATUS_PIXEL_ADVANCE_3

  .equ GREY,            0x8421           # 16/16/16, alpha bit set
  .equ TASK_BLOCK,      SP_DMEM + 0xFC0

# Registers across the main loop: s0 frame number, s3 back buffer, s4 front buffer, s6 buttons.

  .section .text.start, "ax"
  .globl _start
_start:
  move  $s0, $zero
  li    $s3, FB1
  li    $s4, FB0
  jal   vi_init
  nop
  jal   pad_init
  nop
  jal   audio_init
  nop

main_loop:
  jal   pad_read                         # v0 = buttons
  nop
  move  $s6, $v0

  # The DAC rate of this frame; the core reports only a changed value.
  li    $t0, AI_BASE
  li    $t1, DACRATE
  andi  $t2, $s6, BTN_B
  beqz  $t2, 1f
  nop
  li    $t1, 0xFFFFFFFF
1:
  sw    $t1, AI_DACRATE($t0)

  # This frame's AI buffer.
  andi  $t2, $s6, BTN_Z
  bnez  $t2, 2f
  nop
  li    $t1, AUDIO_BUF & PHYS_MASK
  b     3f
  li    $t3, AUDIO_FRAMES * 4            # (delay slot)
2:
  li    $t1, RDRAM_TAIL_PHYS
  li    $t3, TAIL_LEN
3:
  sw    $t1, AI_DRAM_ADDR($t0)
  sw    $t3, AI_LEN($t0)
  sw    $zero, AI_STATUS($t0)            # acknowledge an AI interrupt

  jal   draw_frame
  move  $a0, $s3                         # (delay slot)
  jal   draw_task
  nop
  jal   wait_vi
  nop
  li    $t0, VI_BASE
  li    $t1, PHYS_MASK
  and   $t1, $s3, $t1
  sw    $t1, VI_ORIGIN($t0)              # show what was just drawn

  andi  $t2, $s6, BTN_A
  beqz  $t2, 4f
  nop
  jal   wait_vi                          # lag: one more VI before the next poll
  nop
4:
  move  $t2, $s3
  move  $s3, $s4
  move  $s4, $t2
  test_result 0, $s0
  test_result 1, $s6
  b     main_loop
  addiu $s0, $s0, 1                      # (delay slot)

# ---- Audio ---------------------------------------------------------------------------------------

audio_init:
  li    $t1, AUDIO_WORD
  li    $t0, AUDIO_BUF
  li    $t2, AUDIO_BUF + AUDIO_FRAMES * 4
1:
  sw    $t1, 0($t0)
  addiu $t0, $t0, 4
  bne   $t0, $t2, 1b
  nop
  li    $t0, RDRAM_TAIL
  li    $t2, RDRAM_TAIL + 0x100
2:
  sw    $t1, 0($t0)
  addiu $t0, $t0, 4
  bne   $t0, $t2, 2b
  nop
  li    $t0, AI_BASE
  li    $t1, BITRATE
  sw    $t1, AI_BITRATE($t0)
  li    $t1, 1
  jr    $ra
  sw    $t1, AI_CONTROL($t0)             # (delay slot) DMA on

# ---- VI ------------------------------------------------------------------------------------------

vi_init:
  li    $t0, VI_BASE
  li    $t1, FB0 & PHYS_MASK
  sw    $t1, VI_ORIGIN($t0)
  li    $t1, SCREEN_W
  sw    $t1, VI_WIDTH($t0)
  li    $t1, VI_V_INTR_LINE
  sw    $t1, VI_V_INTR($t0)
  li    $t1, VI_NTSC_BURST
  sw    $t1, VI_BURST($t0)
  li    $t1, VI_NTSC_V_SYNC
  sw    $t1, VI_V_SYNC($t0)
  li    $t1, VI_NTSC_H_SYNC
  sw    $t1, VI_H_SYNC($t0)
  li    $t1, VI_NTSC_LEAP
  sw    $t1, VI_LEAP($t0)
  li    $t1, VI_NTSC_H_START
  sw    $t1, VI_H_START($t0)
  li    $t1, VI_NTSC_V_START
  sw    $t1, VI_V_START($t0)
  li    $t1, VI_NTSC_V_BURST
  sw    $t1, VI_V_BURST($t0)
  li    $t1, VI_X_SCALE_320
  sw    $t1, VI_X_SCALE($t0)
  li    $t1, VI_Y_SCALE_240
  sw    $t1, VI_Y_SCALE($t0)
  li    $t1, VI_CAP_STATUS
  sw    $t1, VI_STATUS($t0)
  jr    $ra
  sw    $zero, VI_CURRENT($t0)           # (delay slot)

wait_vi:
  li    $t0, MI_BASE
1:
  lw    $t1, MI_INTR($t0)
  andi  $t1, $t1, MI_INTR_VI
  beqz  $t1, 1b
  nop
  li    $t0, VI_BASE
  jr    $ra
  sw    $zero, VI_CURRENT($t0)           # (delay slot)

# ---- Controller ----------------------------------------------------------------------------------

  pad_routines

# ---- Drawing -------------------------------------------------------------------------------------

# The same picture through the graphics task: the block's fill colour (the frame number's, in both
# halves of the word) goes into the display list, uncached, before the RSP starts.
draw_task:
  sll   $t4, $s0, 1
  ori   $t4, $t4, 1
  andi  $t4, $t4, 0xFFFF
  sll   $t5, $t4, 16
  or    $t4, $t4, $t5
  la    $t5, block_fill_color
  lui   $t6, 0x2000                      # KSEG0 to KSEG1
  or    $t5, $t5, $t6
  sw    $t4, 4($t5)
  run_rsp_task TASK_BLOCK
  jr    $ra
  nop

# Draws the frame into the buffer at a0, four pixels per store.
draw_frame:
  .set noat
  li    $t8, (GREY << 16) | GREY
  dsll32 $t8, $t8, 0
  dsrl32 $at, $t8, 0
  or    $t8, $t8, $at
  sll   $t7, $s0, 1                      # the number's colour: n << 1 | alpha
  ori   $t7, $t7, 1
  andi  $t7, $t7, 0xFFFF
  sll   $at, $t7, 16
  or    $t7, $t7, $at
  dsll32 $t7, $t7, 0
  dsrl32 $at, $t7, 0
  or    $t7, $t7, $at
  .set at

  move  $t0, $zero                       # y
draw_row:
  move  $t1, $zero                       # x
  sltiu $t5, $t0, BLOCK                  # row crosses the block
draw_col:
  move  $t3, $t8
  sltiu $t4, $t1, BLOCK
  and   $t4, $t4, $t5
  beqz  $t4, 1f
  nop
  move  $t3, $t7
1:
  sd    $t3, 0($a0)
  addiu $t1, $t1, 4
  slti  $t2, $t1, SCREEN_W
  bnez  $t2, draw_col
  addiu $a0, $a0, 8                      # (delay slot)
  addiu $t0, $t0, 1
  slti  $t2, $t0, SCREEN_H
  bnez  $t2, draw_row
  nop
  jr    $ra
  nop

# ---- The graphics task ---------------------------------------------------------------------------

  .data
  gfx_task_block

  .balign 8
display_list:
  g_color_image FB0 & PHYS_MASK
  g_scissor 0, 0, 320, 240
  g_other_modes 0x300000, 0            # fill mode
  g_fill_color GREY
  g_fill_rect 0, 0, 319, 239
block_fill_color:
  g_fill_color 0x0001                  # the frame number's, written each frame
  g_fill_rect 0, 0, 15, 15              # the 16 x 16 block
  g_end
display_list_end:

  gfx_microcode_f3dex2
