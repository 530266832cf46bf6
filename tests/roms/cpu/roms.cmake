# CPU test ROMs, included by tests/roms/CMakeLists.txt (add_test_rom runs in that directory). Each
# writes its results to the result block and signals "done"; tests/r4300/roms.cpp runs each with the
# pure interpreter and compares the block with <name>.expected.
add_test_rom(NAME cpu_alu SOURCES cpu/alu.s)
add_test_rom(NAME cpu_mem SOURCES cpu/mem.s)
add_test_rom(NAME cpu_branch SOURCES cpu/branch.s)
add_test_rom(NAME cpu_cop0 SOURCES cpu/cop0.s)

# The post-boot registers under every lockout chip (6102: a boot-code sum matching no chip) and both
# video systems; country K is in no table and boots with the NTSC values.
foreach(boot 6101_e 6101_p 6102_e 6103_p 6105_e 6105_p 6106_k 6106_d)
  string(REGEX MATCH "^[0-9]+" cic "${boot}")
  string(REGEX MATCH "[a-z]$" country "${boot}")
  string(TOUPPER "${country}" country)
  add_test_rom(NAME boot_${boot} SOURCES cpu/bootregs.s CIC ${cic} COUNTRY ${country} TITLE "QUILLON BOOT ${boot}")
endforeach()

add_test_rom(NAME cpu_fpu SOURCES cpu/fpu.s)
add_test_rom(NAME cpu_tlb SOURCES cpu/tlb.s)
# CRC1 0x61CA1404 is one of the three cartridges with a fixed window onto their ROM at 0x7F000000. The
# core reads the field as the host-order number of its bytes, so the file holds 04 14 CA 61 (the writer
# takes CRC1 as the big-endian number of the file bytes).
add_test_rom(NAME cpu_tlbcrc SOURCES cpu/tlbcrc.s CRC1 0x0414CA61)
# Idle loops skipped by every engine, with the Count they leave (timer and VI interrupts).
add_test_rom(NAME cpu_idle SOURCES cpu/idle.s)
# A frame loop that polls controller 1 and waits for the VI in idle loops: movies across the engines.
add_test_rom(NAME cpu_idle_poll SOURCES cpu/idle_poll.s)
# TLB entries whose halves wrap past 0xFFFFFFFF: nothing of the core may reach past its page tables.
add_test_rom(NAME cpu_tlbwrap SOURCES cpu/tlbwrap.s)
# A page whose native code outgrows a block's first code buffer (the buffer grows during the run).
add_test_rom(NAME cpu_codegrow SOURCES cpu/codegrow.s)
