# Demo ROM: a 320x240 16-bit picture of moving diagonal stripes with a square that controller 1
# steers.
#
#   D-pad or stick  move the square (4 pixels per frame)
#   A (held)        other stripe colours
#   B (held)        stripes stand still
#   Start           square back to the centre
#
# Each frame: read controller 1 through the PIF (SI DMA out, SI DMA back), update the state, draw
# the whole back buffer, wait for the vertical interrupt, show the back buffer, swap.
# The VI interrupt is polled in MI_INTR (interrupts stay disabled), and acknowledged through
# VI_CURRENT. Everything the CPU shares with the RCP is accessed through uncached addresses.
#
# For debugging, every frame also writes its state to the test result block (the demo never writes
# the done word):
#   result 0  frame number        result 1  the four answer bytes of the read-buttons command
#   result 2  square x            result 3  square y            result 4  stripe phase
#   result 5  the receive-length byte of the answer (0x80 set: no controller)

  .set noreorder
  .include "n64.inc"

  # Two frame buffers of 320 x 240 x 2 bytes (0x25800) and the PIF command/answer blocks.
  .equ FB0,            0xA0200000
  .equ FB1,            0xA0240000
  .equ PIF_CMD_BLOCK,  0xA0300000        # 64 bytes sent to PIF RAM
  .equ PIF_ANS_BLOCK,  0xA0300040        # 64 bytes read back

  .equ SCREEN_W,       320
  .equ SCREEN_H,       240
  .equ SQUARE,         16
  .equ STEP,           4                 # square move per frame; x stays a multiple of 4
  .equ STICK_DEAD,     40                # stick deflection that counts as a direction

  # NTSC timing for a 320x240 non-interlaced picture (the console's usual values).
  .equ VI_NTSC_BURST,   0x03E52239
  .equ VI_NTSC_V_SYNC,  0x0000020D       # 525 half-lines
  .equ VI_NTSC_H_SYNC,  0x00000C15
  .equ VI_NTSC_LEAP,    0x0C150C15
  .equ VI_NTSC_H_START, 0x006C02EC
  .equ VI_NTSC_V_START, 0x002501FF
  .equ VI_NTSC_V_BURST, 0x000E0204
  .equ VI_X_SCALE_320,  0x00000200       # 320 / 640 in 2.10 fixed point
  .equ VI_Y_SCALE_240,  0x00000400       # 240 / 240
  .equ VI_V_INTR_LINE,  2
  .equ VI_DEMO_STATUS,  VI_STATUS_TYPE_16 | VI_STATUS_AA_RESAMPLE | VI_STATUS_PIXEL_ADVANCE_3

  # Colours, 5/5/5/1, two pixels per word and four per doubleword.
  .equ RED,     0xF801
  .equ BLUE,    0x003F
  .equ GREEN,   0x07C1
  .equ YELLOW,  0xFFC1
  .equ WHITE,   0xFFFF

# Registers that live across the main loop:
#   s0 frame number     s1 square x        s2 square y       s3 back buffer    s4 front buffer
#   s5 stripe phase     s6 buttons (halfword)                s7 stick x/y (signed bytes, x << 8 | y)

  .section .text.start, "ax"
  .globl _start
_start:
  move  $s0, $zero
  li    $s1, (SCREEN_W - SQUARE) / 2
  li    $s2, (SCREEN_H - SQUARE) / 2
  li    $s3, FB1
  li    $s4, FB0
  move  $s5, $zero

  jal   vi_init
  nop
  jal   pad_init
  nop

main_loop:
  jal   pad_read                         # v0 = buttons, v1 = stick
  nop
  move  $s6, $v0
  move  $s7, $v1
  jal   update_state
  nop
  jal   draw_frame
  move  $a0, $s3                         # (delay slot) draw into the back buffer
  jal   wait_vi
  nop
  li    $t0, VI_BASE
  li    $t1, PHYS_MASK
  and   $t1, $s3, $t1
  sw    $t1, VI_ORIGIN($t0)              # show what was just drawn
  move  $t2, $s3                         # swap the buffers
  move  $s3, $s4
  move  $s4, $t2
  jal   write_debug
  nop
  b     main_loop
  addiu $s0, $s0, 1                      # (delay slot) next frame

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
  li    $t1, VI_DEMO_STATUS              # last: the status change makes the picture appear
  sw    $t1, VI_STATUS($t0)
  jr    $ra
  sw    $zero, VI_CURRENT($t0)           # (delay slot) drop a VI interrupt pending from boot

# Waits for the next vertical interrupt and acknowledges it.
wait_vi:
  li    $t0, MI_BASE
1:
  lw    $t1, MI_INTR($t0)
  andi  $t1, $t1, MI_INTR_VI
  beqz  $t1, 1b
  nop
  li    $t0, VI_BASE
  jr    $ra
  sw    $zero, VI_CURRENT($t0)           # (delay slot) any store acknowledges

# ---- Controller ----------------------------------------------------------------------------------

# PIF command block: channel 0 reads the buttons (send 1 byte, receive 4), then the end mark;
# byte 63 tells the PIF to run the commands.
#   byte 0: 0x01 send length   byte 1: 0x04 receive length   byte 2: 0x01 read buttons
#   bytes 3-6: answer (0xFF until the PIF fills them)         byte 7: 0xFE end
pad_init:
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
  addiu $t2, $t2, 4                      # (delay slot)
  li    $t1, JOY_CONTROL_RUN
  jr    $ra
  sw    $t1, 60($t0)                     # (delay slot) bytes 60-63: 00 00 00 01

# Waits until no SI transfer runs (t0 = SI_BASE).
.macro si_wait_idle
1:
  lw    $t1, SI_STATUS($t0)
  andi  $t1, $t1, SI_STATUS_BUSY
  bnez  $t1, 1b
  nop
.endm

# Waits for the SI interrupt that ends a transfer and acknowledges it (t0 = SI_BASE).
.macro si_wait_done
1:
  lw    $t1, SI_STATUS($t0)
  andi  $t1, $t1, SI_STATUS_INTR
  beqz  $t1, 1b
  nop
  sw    $zero, SI_STATUS($t0)
.endm

# Returns v0 = the buttons (BTN_* bits), v1 = stick x << 8 | y (each a signed byte);
# both 0 when no controller answers.
pad_read:
  li    $t0, SI_BASE
  si_wait_idle
  li    $t1, PIF_CMD_BLOCK & PHYS_MASK
  sw    $t1, SI_DRAM_ADDR($t0)
  li    $t1, PIF_RAM_PHYS
  sw    $t1, SI_PIF_ADDR_WR64B($t0)      # RDRAM -> PIF RAM: the PIF runs the commands
  si_wait_done
  li    $t1, PIF_ANS_BLOCK & PHYS_MASK
  sw    $t1, SI_DRAM_ADDR($t0)
  li    $t1, PIF_RAM_PHYS
  sw    $t1, SI_PIF_ADDR_RD64B($t0)      # PIF RAM -> RDRAM: the answers
  si_wait_done

  li    $t2, PIF_ANS_BLOCK
  move  $v0, $zero
  move  $v1, $zero
  lbu   $t3, 1($t2)                      # receive length, 0x80 set when nobody answered
  andi  $t3, $t3, 0x80
  bnez  $t3, 1f
  nop
  lbu   $t3, 3($t2)
  lbu   $t4, 4($t2)
  sll   $t3, $t3, 8
  or    $v0, $t3, $t4
  lbu   $t3, 5($t2)
  lbu   $t4, 6($t2)
  sll   $t3, $t3, 8
  or    $v1, $t3, $t4
1:
  jr    $ra
  nop

# ---- State ---------------------------------------------------------------------------------------

# Moves the square by the D-pad and the stick, recentres it on Start, advances the stripes unless
# B is held. Reads s6, s7; updates s1, s2, s5.
update_state:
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

  # Horizontal: t2 = -1, 0 or +1.
  move  $t2, $zero
  andi  $t0, $s6, BTN_LEFT
  slti  $t1, $t8, -STICK_DEAD
  or    $t0, $t0, $t1
  beqz  $t0, 2f
  nop
  addiu $t2, $t2, -1
2:
  andi  $t0, $s6, BTN_RIGHT
  slti  $t1, $t8, STICK_DEAD + 1
  xori  $t1, $t1, 1
  or    $t0, $t0, $t1
  beqz  $t0, 3f
  nop
  addiu $t2, $t2, 1
3:
  # Vertical: t3 = -1 (up), 0 or +1 (down).
  move  $t3, $zero
  andi  $t0, $s6, BTN_UP
  slti  $t1, $t9, STICK_DEAD + 1
  xori  $t1, $t1, 1
  or    $t0, $t0, $t1
  beqz  $t0, 4f
  nop
  addiu $t3, $t3, -1
4:
  andi  $t0, $s6, BTN_DOWN
  slti  $t1, $t9, -STICK_DEAD
  or    $t0, $t0, $t1
  beqz  $t0, 5f
  nop
  addiu $t3, $t3, 1
5:
  sll   $t2, $t2, 2                      # * STEP
  sll   $t3, $t3, 2
  addu  $s1, $s1, $t2
  addu  $s2, $s2, $t3

  # Clamp to the screen.
  clamp_corner SCREEN_W - SQUARE, SCREEN_H - SQUARE
  andi  $t0, $s6, BTN_B
  bnez  $t0, 10f
  nop
  addiu $s5, $s5, 1
10:
  jr    $ra
  nop

# ---- Drawing -------------------------------------------------------------------------------------

# Loads a doubleword of four pixels of colour `c` into `reg`.
.macro colour4 reg, c
  li    \reg, ((\c) << 16) | (\c)
  dsll32 \reg, \reg, 0
  dsrl32 $at, \reg, 0
  or    \reg, \reg, $at
.endm

# Draws the frame into the buffer at a0: diagonal stripes 16 pixels wide that move with the phase,
# and the square. Four pixels per store; a group takes the stripe colour of its first pixel.
draw_frame:
  .set noat
  andi  $t0, $s6, BTN_A
  bnez  $t0, 1f
  nop
  colour4 $t8, RED
  colour4 $t9, BLUE
  b     2f
  nop
1:
  colour4 $t8, GREEN
  colour4 $t9, YELLOW
2:
  colour4 $t7, WHITE
  .set at

  move  $t0, $zero                       # y
draw_row:
  move  $t1, $zero                       # x
  subu  $t5, $t0, $s2
  sltiu $t5, $t5, SQUARE                 # t5 = row crosses the square
  addu  $t6, $t0, $s5                    # y + phase
draw_col:
  addu  $t2, $t1, $t6
  andi  $t2, $t2, 16
  beqz  $t2, 3f
  move  $t3, $t8                         # (delay slot) first colour
  move  $t3, $t9
3:
  subu  $t4, $t1, $s1
  sltiu $t4, $t4, SQUARE
  and   $t4, $t4, $t5
  beqz  $t4, 4f
  nop
  move  $t3, $t7
4:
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

# ---- Debug ---------------------------------------------------------------------------------------

write_debug:
  test_result 0, $s0
  li    $t0, PIF_ANS_BLOCK
  lwl   $t1, 3($t0)                      # the answer bytes 3-6 are not word-aligned
  lwr   $t1, 6($t0)
  test_result 1, $t1
  test_result 2, $s1
  test_result 3, $s2
  test_result 4, $s5
  lbu   $t1, 1($t0)
  test_result 5, $t1
  jr    $ra
  nop
