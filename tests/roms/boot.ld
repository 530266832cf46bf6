/* The boot stub runs where the machine copies it: SP DMEM + 0x40, uncached. */
OUTPUT_ARCH(mips)
ENTRY(boot_entry)
SECTIONS {
  . = 0xA4000040;
  .text : { KEEP(*(.text.start)) *(.text .text.*) *(.rodata .rodata.* .data .data.*) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.mdebug.*) }
  ASSERT(. <= 0xA4000800, "boot stub too large: the CIC filler needs the rest of the boot area")
}
