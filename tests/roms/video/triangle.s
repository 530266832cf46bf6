# One graphics task drawn by the video plugin: a 320 x 240 VI mode, a microcode of our own whose data
# names the F3DEX2 family, and a display list that clears the picture black and draws one triangle
# with a red, a green and a blue corner. Each frame the task block goes to DMEM at 0xFC0, the RSP
# starts, and the program waits for the task and then for the next vertical interrupt. It sets a DAC
# rate once and polls controller 1 each frame, as a game does, so that a capture (which starts at the
# rate and writes frames at the polls) can take its pictures. Result 0 counts the tasks completed.
  .set noreorder
  .include "n64.inc"
  .include "pad.inc"
  .include "gbi.inc"

  .equ PIF_CMD_BLOCK,  0xA0300000
  .equ PIF_ANS_BLOCK,  0xA0300040
  .equ TASK_BLOCK,      SP_DMEM + 0xFC0
  .equ FB,              0xA0200000          # the colour image the list names (the plugin draws off-screen)

  .section .text.start, "ax"
  .globl _start
_start:
  vi_mode_320x240 FB

  li    $t0, AI_BASE
  li    $t1, 1520
  sw    $t1, AI_DACRATE($t0)
  jal   pad_init
  nop
  move  $s0, $zero
frame:
  jal   pad_read
  nop

  run_rsp_task TASK_BLOCK
  addiu $s0, $s0, 1
  test_result 0, $s0

  li    $t0, VI_BASE                    # one task a frame, as a game draws
  sw    $zero, VI_CURRENT($t0)
  li    $t0, MI_BASE
3:
  lw    $t1, MI_INTR($t0)
  andi  $t1, $t1, MI_INTR_VI
  beqz  $t1, 3b
  nop
  li    $t0, VI_BASE
  b     frame
  sw    $zero, VI_CURRENT($t0)           # (delay slot) acknowledge the VI

# ---- Controller ----------------------------------------------------------------------------------

  pad_routines

  .data
  gfx_task_block

  .balign 8
display_list:
  g_color_image FB & PHYS_MASK
  g_scissor 0, 0, 320, 240
  g_geometry_mode 0
  g_matrix projection - 0x80000000, 1
  g_matrix modelview - 0x80000000, 0
  g_viewport viewport - 0x80000000
  g_other_modes 0x300000, 0            # fill mode
  g_fill_color 0x0001                  # opaque black
  g_fill_rect 0, 0, 319, 239
  g_other_modes 0, 0                   # one cycle, no blending, no depth
  g_combine_shade
  g_vertices vertices - 0x80000000, 0, 3
  g_triangle 0, 1, 2
  g_end
display_list_end:

# Console pixels (x right, y down) to clip space: 16 integer halves, then 16 fraction halves.
  .balign 8
projection:
  .half 0, 0, 0, 0,  0, 0xFFFF, 0, 0,  0, 0, 0xFFFF, 0,  0xFFFF, 1, 0, 1
  .half 0x019A, 0, 0, 0,  0, 0xFDDE, 0, 0,  0, 0, 0xFFBE, 0,  0, 0, 0, 0
modelview:
  .half 1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1
  .half 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0
viewport:
  .half 640, 480, 511, 0               # scale (x 4)
  .half 640, 480, 511, 0               # translation (x 4)
vertices:                              # x, y, z, flag, s, t, r, g, b, a
  .half 40, 200, 0, 0, 0, 0
  .byte 0xFF, 0, 0, 0xFF
  .half 280, 200, 0, 0, 0, 0
  .byte 0, 0xFF, 0, 0xFF
  .half 160, 40, 0, 0, 0, 0
  .byte 0, 0, 0xFF, 0xFF

  gfx_microcode_f3dex2
