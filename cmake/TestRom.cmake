# Test ROMs made from the project's own assembly sources (no console boot code is shipped):
#
#   add_test_rom(NAME name SOURCES a.s [b.s ...] [CIC 6102] [COUNTRY E] [TITLE "INTERNAL NAME"]
#                [CRC1 0x...] [CRC2 0x...] [VERSION n] [CART_ID QN] [MEDIA N])
#
# assembles the sources with Debian's MIPS binutils (VR4300, big-endian, 64-bit registers, o64 so
# addresses stay 32-bit), links them flat at 0x80000400 with tests/roms/program.ld, and runs the ROM
# writer (tools/romtool/romtool.py, on the build host for every target). Outputs, in
# ${QUILLON_TEST_ROM_DIR} (testdata/roms, which tests reach as test_paths::data_dir() / "roms"):
#   <name>.bin (the program), <name>.z64 .v64 .n64 .z64.gz .z64.lz4, and <name>.md5 (md5sum of .z64).
# Every ROM builds as part of `all`; the target test_roms builds them all.

find_program(QUILLON_MIPS_AS mips-linux-gnu-as REQUIRED)
find_program(QUILLON_MIPS_LD mips-linux-gnu-ld REQUIRED)
find_program(QUILLON_MIPS_OBJCOPY mips-linux-gnu-objcopy REQUIRED)
# Debian's interpreter, not one from a user's environment: the writer needs only the standard library.
find_program(QUILLON_PYTHON3 python3 HINTS /usr/bin REQUIRED)
find_program(QUILLON_LZ4 lz4 REQUIRED)
find_program(QUILLON_MD5SUM md5sum REQUIRED)

set(QUILLON_TEST_ROM_DIR "${CMAKE_BINARY_DIR}/testdata/roms")
set(QUILLON_ROM_SRC "${CMAKE_SOURCE_DIR}/tests/roms")
set(QUILLON_ROMTOOL "${CMAKE_SOURCE_DIR}/tools/romtool/romtool.py")
set(QUILLON_MIPS_ASFLAGS -march=vr4300 -mabi=o64 -EB -I "${QUILLON_ROM_SRC}/include")
set(_rom_obj_dir "${CMAKE_BINARY_DIR}/testroms-obj")
file(MAKE_DIRECTORY "${QUILLON_TEST_ROM_DIR}" "${_rom_obj_dir}")
file(GLOB _rom_includes CONFIGURE_DEPENDS "${QUILLON_ROM_SRC}/include/*.inc")

if(NOT TARGET test_roms)
  add_custom_target(test_roms ALL)
endif()

# _test_rom_link(out_bin stem linker_script sources...): assemble each source, link flat, strip to binary.
function(_test_rom_link out_bin stem script)
  set(objs)
  set(index 0)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs "${src}" ABSOLUTE)
    get_filename_component(base "${src}" NAME_WE)
    # The index keeps two sources of one name (from different folders) apart.
    set(obj "${_rom_obj_dir}/${stem}.${index}.${base}.o")
    math(EXPR index "${index} + 1")
    add_custom_command(OUTPUT "${obj}"
      COMMAND ${QUILLON_MIPS_AS} ${QUILLON_MIPS_ASFLAGS} -o "${obj}" "${abs}"
      DEPENDS "${abs}" ${_rom_includes}
      COMMENT "Assembling ${stem}: ${base}.s" VERBATIM)
    list(APPEND objs "${obj}")
  endforeach()
  set(elf "${_rom_obj_dir}/${stem}.elf")
  add_custom_command(OUTPUT "${out_bin}"
    COMMAND ${QUILLON_MIPS_LD} -T "${script}" -o "${elf}" ${objs}
    COMMAND ${QUILLON_MIPS_OBJCOPY} -O binary "${elf}" "${out_bin}"
    DEPENDS ${objs} "${script}"
    COMMENT "Linking ${stem}" VERBATIM)
endfunction()

# The boot stub every ROM carries at 0x40, also kept as testdata/roms/boot.bin for the tests.
set(QUILLON_BOOT_BIN "${QUILLON_TEST_ROM_DIR}/boot.bin")

function(add_test_rom)
  cmake_parse_arguments(R "" "NAME;CIC;COUNTRY;TITLE;CRC1;CRC2;VERSION;CART_ID;MEDIA" "SOURCES" ${ARGN})
  if(NOT R_NAME OR NOT R_SOURCES)
    message(FATAL_ERROR "add_test_rom: NAME and SOURCES are required")
  endif()
  # A custom command's output is known only in its own directory, so the boot stub's rule and every
  # ROM that uses it live in one place.
  if(NOT CMAKE_CURRENT_SOURCE_DIR STREQUAL QUILLON_ROM_SRC)
    message(FATAL_ERROR "add_test_rom(${R_NAME}): call it from tests/roms/CMakeLists.txt "
                        "(sources may live anywhere)")
  endif()
  get_property(have_boot DIRECTORY PROPERTY QUILLON_BOOT_RULE)
  if(NOT have_boot)
    set_property(DIRECTORY PROPERTY QUILLON_BOOT_RULE ON)
    _test_rom_link("${QUILLON_BOOT_BIN}" boot "${QUILLON_ROM_SRC}/boot.ld" "${QUILLON_ROM_SRC}/boot.s")
  endif()
  set(defaults CIC 6102 COUNTRY E CRC1 0 CRC2 0 VERSION 0)
  while(defaults)
    list(POP_FRONT defaults key value)
    if(NOT DEFINED R_${key})
      set(R_${key} "${value}")
    endif()
  endwhile()
  if(NOT DEFINED R_TITLE)
    string(TOUPPER "${R_NAME}" R_TITLE)
  endif()
  set(optional)
  if(DEFINED R_CART_ID)
    list(APPEND optional --cart-id "${R_CART_ID}")
  endif()
  if(DEFINED R_MEDIA)
    list(APPEND optional --media "${R_MEDIA}")
  endif()

  set(sources)
  foreach(src IN LISTS R_SOURCES)
    get_filename_component(abs "${src}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND sources "${abs}")
  endforeach()

  set(dir "${QUILLON_TEST_ROM_DIR}")
  set(bin "${dir}/${R_NAME}.bin")
  _test_rom_link("${bin}" "${R_NAME}" "${QUILLON_ROM_SRC}/program.ld" ${sources})

  set(outs "${dir}/${R_NAME}.z64" "${dir}/${R_NAME}.v64" "${dir}/${R_NAME}.n64"
           "${dir}/${R_NAME}.z64.gz" "${dir}/${R_NAME}.z64.lz4" "${dir}/${R_NAME}.md5")
  add_custom_command(OUTPUT ${outs}
    COMMAND ${QUILLON_PYTHON3} "${QUILLON_ROMTOOL}" --program "${bin}" --boot "${QUILLON_BOOT_BIN}"
            --out-dir "${dir}" --name "${R_NAME}" --title "${R_TITLE}" --cic "${R_CIC}"
            --country "${R_COUNTRY}" --crc1 "${R_CRC1}" --crc2 "${R_CRC2}" --version "${R_VERSION}"
            ${optional} --lz4 "${QUILLON_LZ4}" --md5sum "${QUILLON_MD5SUM}"
    DEPENDS "${bin}" "${QUILLON_BOOT_BIN}" "${QUILLON_ROMTOOL}"
    COMMENT "Writing test ROM ${R_NAME}.z64" VERBATIM)
  add_custom_target(rom_${R_NAME} DEPENDS ${outs})
  add_dependencies(test_roms rom_${R_NAME})
endfunction()
