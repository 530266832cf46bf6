# Test ROMs of the cached interpreter, included by tests/roms/CMakeLists.txt (add_test_rom runs in that
# directory); tests/r4300/cached_roms.cpp runs them under both interpreters.
add_test_rom(NAME cached_smc SOURCES cached/smc.s)
