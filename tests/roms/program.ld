/* A test program: loaded by the boot stub at 0x80000400 (KSEG0) and entered at its first byte. */
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS {
  . = 0x80000400;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.* .sdata .sdata.*) }
  . = ALIGN(8);
  __program_end = .;
  /* Not part of the image: zeroed by the program itself if it needs that. */
  .bss (NOLOAD) : { __bss_start = .; *(.sbss .sbss.* .bss .bss.* COMMON) . = ALIGN(8); __bss_end = .; }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.mdebug.*) }
  ASSERT(_start == 0x80000400, "_start must come first: put it in section .text.start")
  ASSERT(__bss_end <= 0x800FFFFC, "program reaches the test result area at 0x800FFFFC")
}
