# COP1: the rounding and conversion table in both FR modes, NaN compares, register views under FR,
# the COP1-unusable exception and a floating-point exception report answered "Continue" (a signalling
# compare with a NaN operand, which this engine reports whatever the setting). See fpu.expected.

  .set noreorder
  .set noat
  .include "n64.inc"
  .include "../cpu/cpu.inc"

# Result `index` = the single (32-bit) view of FPU register `reg`.
.macro fres index, reg
  mfc1  $t0, \reg
  test_result \index, $t0
.endm
.macro sconst reg, bits
  li    $t0, \bits
  mtc1  $t0, \reg
.endm
.macro rm mode
  li    $t0, \mode
  ctc1  $t0, $31
.endm

  .section .text.start, "ax"
  .globl _start
_start:
  install_vector 0x80000180, handler, 2
  move  $s7, $zero

  sconst $f2, 0x40200000                # 2.5
  round.w.s $f4, $f2
  fres  0, $f4
  sconst $f2, 0x40600000                # 3.5
  round.w.s $f4, $f2
  fres  1, $f4
  sconst $f2, 0xC02CCCCD                # -2.7
  trunc.w.s $f4, $f2
  fres  2, $f4
  ceil.w.s $f4, $f2
  fres  3, $f4
  floor.w.s $f4, $f2
  fres  4, $f4
  sconst $f2, 0x40200000
  cvt.w.s $f4, $f2                      # follows RM: nearest
  fres  5, $f4
  rm    2
  cvt.w.s $f4, $f2                      # toward plus infinity
  fres  6, $f4
  rm    0
  sconst $f2, 0x7FC00000                # NaN
  cvt.w.s $f4, $f2
  fres  7, $f4
  sconst $f2, 0x4F32D05E                # 3e9
  cvt.w.s $f4, $f2
  fres  8, $f4
  dli   $t0, 0x3FF0000018000000         # 1 + 0.75 * 2^-23
  dmtc1 $t0, $f6
  cvt.s.d $f4, $f6
  fres  9, $f4

  sconst $f2, 0x7FC00000
  sconst $f4, 0x3F800000
  c.eq.s $f2, $f4
  cfc1  $t1, $31
  srl   $t1, $t1, 23
  andi  $t1, $t1, 1
  test_result 10, $t1                   # C.EQ with NaN: false
  c.ueq.s $f2, $f4
  cfc1  $t1, $31
  srl   $t1, $t1, 23
  andi  $t1, $t1, 1
  test_result 11, $t1                   # C.UEQ with NaN: true
  move  $t2, $zero
  bc1t  1f                              # taken
  nop
  addiu $t2, $t2, 1
1:
  c.f.s $f2, $f4
  bc1f  2f
  nop
  addiu $t2, $t2, 2
2:
  test_result 12, $t2

  rm    3                               # toward minus infinity
  sconst $f2, 0xBF800000                # -1
  sconst $f4, 0x2EDBE6FF                # 1e-10
  sub.s $f6, $f2, $f4
  fres  13, $f6
  rm    0
  dli   $t0, 0x3FF0000000000000
  dmtc1 $t0, $f2
  dli   $t0, 0x4008000000000000         # 3.0
  dmtc1 $t0, $f4
  div.d $f6, $f2, $f4
  dmfc1 $t1, $f6
  result64 14, $t1
  dli   $t0, 0x4000000000000000         # 2.0
  dmtc1 $t0, $f2
  sqrt.d $f6, $f2
  dmfc1 $t1, $f6
  result64 16, $t1
  li    $t0, -7
  mtc1  $t0, $f2
  cvt.d.w $f6, $f2
  dmfc1 $t1, $f6
  result64 18, $t1
  dli   $t0, 0xC004000000000000         # -2.5
  dmtc1 $t0, $f2
  trunc.l.d $f6, $f2
  dmfc1 $t1, $f6
  result64 20, $t1
  dli   $t0, 0x10000000000              # 2^40
  dmtc1 $t0, $f2
  cvt.s.l $f6, $f2
  fres  22, $f6
  sconst $f2, 0x80000000                # -0.0
  abs.s $f4, $f2
  fres  23, $f4
  sconst $f2, 0x7FC00001
  neg.s $f4, $f2                        # flips a NaN's sign
  fres  24, $f4
  dli   $t0, 0x123456789ABCDEF0
  dmtc1 $t0, $f6
  mov.d $f8, $f6
  dmfc1 $t1, $f8
  dsrl32 $t1, $t1, 0
  test_result 25, $t1

  mfc0  $t0, $12
  li    $t1, ~0x04000000
  and   $t0, $t0, $t1
  mtc0  $t0, $12                        # FR = 0: singles packed two to a 64-bit register
  sconst $f0, 0
  sconst $f1, 0xDEADBEEF                # the upper half of f0's double
  dmfc1 $t1, $f0
  result64 26, $t1
  sconst $f2, 0x40200000
  round.w.s $f4, $f2
  fres  28, $f4
  sconst $f3, 0x40600000                # 3.5 in the odd single: the upper half of slot 1
  round.w.s $f5, $f3
  fres  29, $f5
  cvt.d.s $f6, $f2
  dmfc1 $t1, $f6
  result64 30, $t1
  mfc0  $t0, $12
  li    $t1, 0x04000000
  or    $t0, $t0, $t1
  mtc0  $t0, $12                        # FR = 1: register 1 is its own slot again
  dmfc1 $t1, $f1
  result64 32, $t1

  mfc0  $s0, $12
  li    $t1, ~0x20000000
  and   $t1, $s0, $t1
  mtc0  $t1, $12                        # CU1 off
  la    $s4, after_cu
cu_at:
  add.s $f0, $f0, $f0
after_cu:
  mtc0  $s0, $12
  test_result 34, $s5
  la    $t1, cu_at
  subu  $t0, $s6, $t1
  test_result 35, $t0

  sconst $f2, 0x7FC00000
  la    $s4, after_fpe
fpe_at:
  c.lt.s $f2, $f2                       # a NaN: reported only with float exception emulation on
after_fpe:
  test_result 36, $s5                   # floating-point exception
  la    $t1, fpe_at
  subu  $t0, $s6, $t1
  test_result 37, $t0
  test_result 38, $s7

  test_done

  resume_handler handler
