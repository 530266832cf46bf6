# An ADPCM frame decoded with the first command table and a codebook of zeros: each sample is then
# its residual scaled by the header's 2^scale (here 4). The decoded 16 samples are saved to OUT.
  .set noreorder
  .include "rsp_task.inc"
  audio_input
  task 2, microcode, 8, ucode_data, list, list_end

  .data
  .balign 8
  .globl task_waits_for_dp
task_waits_for_dp:
  .word 0
ucode_data:
  .word 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0000F00, 0
codebook:
  .word 0, 0, 0, 0, 0, 0, 0, 0         # two rows of zero coefficients
frame:
  .byte 0x20                           # scale 2, predictor 0
  .byte 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0
  .balign 8
state:
  .word 0, 0, 0, 0, 0, 0, 0, 0         # the decoder's state block
list:
  .word 0x0B000020, codebook - 0x80000000  # load two rows of the codebook
  .word 0x08000100, 0x01000010         # buffers: in 0x100, 16 bytes
  .word 0x04000000, frame - 0x80000000  # load the frame
  .word 0x08000100, 0x02000020         # buffers: in 0x100, out 0x200, 32 bytes of samples
  .word 0x01010000, state - 0x80000000  # decode, state initialised
  .word 0x08000100, 0x02200020         # buffers: out 0x220 (past the 32-byte state), 32 bytes
  .word 0x06000000, 0x00310000         # save the samples to RDRAM 0x310000
list_end:
