# The ROM tools/run.sh starts: a small game drawn through a graphics task each frame, so that a
# newcomer sees the video plugin draw and can play. A red, green and blue triangle glides from side to
# side on its own; a square follows controller 1.
#
#   D-pad or stick  move the square (3 pixels per frame)
#   A (held)        the square in other colours
#   B (held)        another background colour
#   Z (held)        the triangle stands still
#   Start           square back to the centre
#
# Each frame: read controller 1, move the pieces, write their vertices and the background colour into
# the display list's data (uncached, so that the RSP's DMA reads them), run the task, wait for the
# vertical interrupt. Results: 0 frame number, 1 buttons, 2 square x, 3 square y, 4 triangle x.
  .set noreorder
  .include "n64.inc"
  .include "pad.inc"
  .include "gbi.inc"

  .equ PIF_CMD_BLOCK,  0xA0300000
  .equ PIF_ANS_BLOCK,  0xA0300040
  .equ TASK_BLOCK,      SP_DMEM + 0xFC0
  .equ FB,              0xA0200000
  .equ UNCACHED,        0x20000000          # KSEG0 | this = the same RDRAM through KSEG1

  .equ SCREEN_W,        320
  .equ SCREEN_H,        240
  .equ SQUARE,          32
  .equ STEP,            3
  .equ STICK_DEAD,      30
  .equ GLIDE_MAX,       200                 # the triangle's left corner runs from 20 to 220
  .equ BACKGROUND,      0x0855              # dark blue, 5/5/5/1
  .equ BACKGROUND_B,    0x4003              # dark red

# Registers across the loop: s0 frame, s1 square x, s2 square y, s3 triangle offset, s4 its step,
# s6 buttons, s7 stick (x << 8 | y, signed bytes).
  .section .text.start, "ax"
  .globl _start
_start:
  vi_mode_320x240 FB

  li    $t0, AI_BASE                    # a DAC rate, as a game sets (a capture starts at it)
  li    $t1, 1520
  sw    $t1, AI_DACRATE($t0)
  jal   pad_init
  nop
  move  $s0, $zero
  li    $s1, (SCREEN_W - SQUARE) / 2
  li    $s2, (SCREEN_H - SQUARE) / 2
  move  $s3, $zero
  li    $s4, 2

frame:
  jal   pad_read
  nop
  move  $s6, $v0
  li    $t2, PIF_ANS_BLOCK              # the stick: answer bytes 2 and 3 (x, y)
  move  $s7, $zero
  lbu   $t3, 1($t2)                      # 0x80 set: nobody answered, no stick either
  andi  $t3, $t3, 0x80
  bnez  $t3, 2f
  nop
  lbu   $t3, 5($t2)
  lbu   $t4, 6($t2)
  sll   $t3, $t3, 8
  or    $s7, $t3, $t4
2:
  jal   move_square
  nop
  jal   glide
  nop
  jal   write_scene
  nop

  run_rsp_task TASK_BLOCK
  addiu $s0, $s0, 1
  test_result 0, $s0
  test_result 1, $s6
  test_result 2, $s1
  test_result 3, $s2
  test_result 4, $s3

  li    $t0, VI_BASE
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

# ---- The pieces ------------------------------------------------------------------------------------

# The square: D-pad or stick, Start recentres, clamped to the screen. Reads s6, s7; updates s1, s2.
move_square:
  andi  $t0, $s6, BTN_START
  beqz  $t0, 1f
  nop
  li    $s1, (SCREEN_W - SQUARE) / 2
  li    $s2, (SCREEN_H - SQUARE) / 2
1:
  sra   $t8, $s7, 8                      # stick x, sign-extended from its byte
  sll   $t8, $t8, 24
  sra   $t8, $t8, 24
  sll   $t9, $s7, 24                     # stick y (up is positive)
  sra   $t9, $t9, 24
  andi  $t0, $s6, BTN_LEFT
  slti  $t1, $t8, -STICK_DEAD
  or    $t0, $t0, $t1
  beqz  $t0, 2f
  nop
  addiu $s1, $s1, -STEP
2:
  andi  $t0, $s6, BTN_RIGHT
  slti  $t1, $t8, STICK_DEAD + 1
  xori  $t1, $t1, 1
  or    $t0, $t0, $t1
  beqz  $t0, 3f
  nop
  addiu $s1, $s1, STEP
3:
  andi  $t0, $s6, BTN_UP
  slti  $t1, $t9, STICK_DEAD + 1
  xori  $t1, $t1, 1
  or    $t0, $t0, $t1
  beqz  $t0, 4f
  nop
  addiu $s2, $s2, -STEP
4:
  andi  $t0, $s6, BTN_DOWN
  slti  $t1, $t9, -STICK_DEAD
  or    $t0, $t0, $t1
  beqz  $t0, 5f
  nop
  addiu $s2, $s2, STEP
5:
  clamp_corner SCREEN_W - SQUARE, SCREEN_H - SQUARE
  jr    $ra
  nop

# The triangle glides between its two ends unless Z is held. Updates s3, s4.
glide:
  andi  $t0, $s6, BTN_Z
  bnez  $t0, 2f
  nop
  addu  $s3, $s3, $s4
  blez  $s3, 1f
  nop
  slti  $t0, $s3, GLIDE_MAX
  bnez  $t0, 2f
  nop
1:
  subu  $s4, $zero, $s4                  # turn round at either end
2:
  jr    $ra
  nop

# Stores a vertex's position: t0 = the vertex, a0 = x, a1 = y.
.macro put_xy offset
  sh    $a0, (\offset)($t0)
  sh    $a1, (\offset + 2)($t0)
.endm

# Writes the seven vertices, the square's colours and the background colour. Reads s1 to s3, s6.
write_scene:
  la    $t0, vertices
  li    $t1, UNCACHED
  or    $t0, $t0, $t1
  # The triangle: corners at (20 + s3, 200), (120 + s3, 200), (70 + s3, 120).
  addiu $a0, $s3, 20
  li    $a1, 200
  put_xy 0
  addiu $a0, $s3, 120
  put_xy 16
  addiu $a0, $s3, 70
  li    $a1, 120
  put_xy 32
  # The square: (x, y), (x + S, y), (x + S, y + S), (x, y + S).
  move  $a0, $s1
  move  $a1, $s2
  put_xy 48
  addiu $a0, $s1, SQUARE
  put_xy 64
  addiu $a1, $s2, SQUARE
  put_xy 80
  move  $a0, $s1
  put_xy 96
  # Its colours: yellow to white, or cyan to magenta while A is held.
  li    $t2, 0xFFFF00FF
  li    $t3, 0xFFFFFFFF
  andi  $t4, $s6, BTN_A
  beqz  $t4, 1f
  nop
  li    $t2, 0x00FFFFFF
  li    $t3, 0xFF00FFFF
1:
  sw    $t2, 60($t0)
  sw    $t2, 76($t0)
  sw    $t3, 92($t0)
  sw    $t3, 108($t0)
  # The background.
  la    $t0, background_color
  li    $t1, UNCACHED
  or    $t0, $t0, $t1
  li    $t2, (BACKGROUND << 16) | BACKGROUND
  andi  $t4, $s6, BTN_B
  beqz  $t4, 2f
  nop
  li    $t2, (BACKGROUND_B << 16) | BACKGROUND_B
2:
  jr    $ra
  sw    $t2, 4($t0)                      # (delay slot) the fill colour command's second word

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
background_color:
  g_fill_color BACKGROUND
  g_fill_rect 0, 0, 319, 239
  g_other_modes 0, 0                   # one cycle, no blending, no depth
  g_combine_shade
  g_vertices vertices - 0x80000000, 0, 7
  g_triangle 0, 1, 2
  g_triangle 3, 4, 5
  g_triangle 3, 5, 6
  g_end
display_list_end:

# Console pixels (x right, y down) to clip space, as the triangle ROM has them.
  .balign 8
projection:
  .half 0, 0, 0, 0,  0, 0xFFFF, 0, 0,  0, 0, 0xFFFF, 0,  0xFFFF, 1, 0, 1
  .half 0x019A, 0, 0, 0,  0, 0xFDDE, 0, 0,  0, 0, 0xFFBE, 0,  0, 0, 0, 0
modelview:
  .half 1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1
  .half 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0
viewport:
  .half 640, 480, 511, 0
  .half 640, 480, 511, 0
vertices:                              # x, y, z, flag, s, t, r, g, b, a (positions written each frame)
  .half 0, 0, 0, 0, 0, 0
  .byte 0xFF, 0, 0, 0xFF
  .half 0, 0, 0, 0, 0, 0
  .byte 0, 0xFF, 0, 0xFF
  .half 0, 0, 0, 0, 0, 0
  .byte 0, 0, 0xFF, 0xFF
  .rept 4
  .half 0, 0, 0, 0, 0, 0
  .byte 0xFF, 0xFF, 0xFF, 0xFF
  .endr

  gfx_microcode_f3dex2
