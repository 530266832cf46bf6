# Test ROMs of the cached interpreter, included by tests/roms/CMakeLists.txt (add_test_rom runs in that
# directory); tests/r4300/cached_roms.cpp runs them under both interpreters.
add_test_rom(NAME cached_smc SOURCES cached/smc.s)
# Code in a mapped page rewritten through another mapping and through the unmapped aliases.
add_test_rom(NAME cached_alias SOURCES cached/alias.s)
