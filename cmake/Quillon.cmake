# Project-wide build rules: warnings, sanitizers, static Windows linking, and the conventions that
# let every folder add sources and tests without editing a list:
#   - a library globs its folder; files ending in _win32.cpp build only for Windows, _posix.cpp only
#     elsewhere;
#   - every tests/<area>/*.cpp is one test program and one ctest test named <area>_<stem>;
#   - on the Windows target ctest runs each test program under Wine (tools/wine-run.sh), on a desktop
#     and an X server of its own.

if(QUILLON_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QUILLON_TSAN)
  if(QUILLON_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer and AddressSanitizer do not build together")
  endif()
  # The test preset points TSAN_OPTIONS at tests/tsan.supp (reports inside uninstrumented libraries).
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
endif()

if(WIN32)
  # One self-contained quillon.exe: nothing to ship beside it but plugins.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00)
  # Each test on a desktop and an X server of its own, with its artefacts in build/<preset>/failed.
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tools/wine-run.sh;--test;${CMAKE_BINARY_DIR}" CACHE STRING ""
    FORCE)
endif()

function(quillon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
endfunction()

# Sources of a folder (recursive), filtered by the platform suffixes.
function(quillon_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    list(APPEND result ${found})
  endforeach()
  if(WIN32)
    list(FILTER result EXCLUDE REGEX "_posix\\.(cpp|c)$")
  else()
    list(FILTER result EXCLUDE REGEX "_win32\\.(cpp|c)$")
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# quillon_library(NAME DIRS dir... [EXCLUDE regex...] [LIBS lib...])
function(quillon_library name)
  cmake_parse_arguments(Q "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  quillon_glob_sources(srcs ${Q_DIRS})
  foreach(rx IN LISTS Q_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${rx}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${Q_LIBS})
    quillon_warnings(${name})
  else()
    # A folder whose code is still to come: an empty target keeps its users linking.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${Q_LIBS})
  endif()
endfunction()

# quillon_test_dir(AREA LIBS lib...): every tests/<AREA>/*.cpp becomes the test <AREA>_<stem>; a file
# <stem>_win32.cpp is built (as <AREA>_<stem>) for Windows only.
# Test programs find generated data through QUILLON_TEST_DATA (the build tree, as the program sees it).
# A test's time limit. Under Wine a test that hangs (an intermittent hang of the loaded wineserver)
# is run once more by tools/test.sh: the limit stays short so that a hang costs minutes, not a run.
# The slowest Windows test takes about 80 s on a loaded machine.
if(WIN32)
  set(QUILLON_TEST_TIMEOUT 200)
else()
  set(QUILLON_TEST_TIMEOUT 600)
endif()

function(quillon_test_dir area)
  cmake_parse_arguments(Q "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${area}/*.cpp")
  # <stem>_win32.cpp is the Windows-only test <area>_<stem>.
  if(NOT WIN32)
    list(FILTER tests EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  foreach(src IN LISTS tests)
    get_filename_component(stem "${src}" NAME_WE)
    string(REGEX REPLACE "_win32$" "" stem "${stem}")
    set(t "${area}_${stem}")
    add_executable(${t} ${src})
    target_link_libraries(${t} PRIVATE ${Q_LIBS} qn_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
    quillon_warnings(${t})
    add_test(NAME ${t} COMMAND ${t})
    set_tests_properties(${t} PROPERTIES LABELS "${area}" TIMEOUT ${QUILLON_TEST_TIMEOUT})
    if(QUILLON_SANITIZE)
      # Libraries that keep memory for the life of the process (SDL, the OpenGL driver).
      set_tests_properties(${t} PROPERTIES ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
    endif()
  endforeach()
endfunction()

# A Windows test or bench program that opens the program's windows links the program's own compiled
# resources, the objects quillon.exe links through this same function, never a selection of the
# resource scripts: a template or picture the program lacks then fails that window's test. They are
# the resource scripts (qn_program_rc) and the Lua host's texts (qn_lua_texts_rc), without which every
# script a window starts fails before its first line. Once per target.
function(quillon_program_resources target)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(linked ${target} QUILLON_PROGRAM_RESOURCES)
  if(NOT linked)
    target_link_libraries(${target} PRIVATE qn_program_rc qn_lua_texts_rc)
    set_target_properties(${target} PROPERTIES QUILLON_PROGRAM_RESOURCES TRUE)
  endif()
endfunction()

# Under Wine a test program that outlives its deadline is ended by its runner (tools/wine-run.sh), which
# keeps a picture of its desktop first: the deadline comes a little before ctest's own time limit, which
# ends the runner with nothing kept. Called deferred, once the directory's tests all have their limits.
function(quillon_test_deadlines)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    get_test_property(${t} TIMEOUT limit)
    if(limit)
      math(EXPR deadline "${limit} - (${limit} / 10) - 5")
      set_property(TEST ${t} APPEND PROPERTY ENVIRONMENT "QUILLON_TEST_DEADLINE=${deadline}")
    endif()
  endforeach()
endfunction()

# The path of the build tree as a test program sees it: Wine maps the Unix root to drive Z:.
function(quillon_runtime_path out path)
  if(WIN32)
    set(${out} "Z:${path}" PARENT_SCOPE)
  else()
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# Names the imported targets of the dependencies the same way on both targets.
function(quillon_dep_aliases)
  foreach(pair "qn::lz4;LZ4::lz4_static;LZ4::lz4;lz4::lz4"
               "qn::xxhash;xxHash::xxhash"
               "qn::deflate;libdeflate::libdeflate_static;libdeflate::libdeflate_shared")
    list(POP_FRONT pair alias)
    foreach(cand IN LISTS pair)
      if(TARGET ${cand})
        add_library(${alias} INTERFACE IMPORTED GLOBAL)
        target_link_libraries(${alias} INTERFACE ${cand})
        break()
      endif()
    endforeach()
    if(NOT TARGET ${alias})
      message(FATAL_ERROR "dependency target for ${alias} not found (run tools/deps.sh)")
    endif()
  endforeach()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/TestRom.cmake)
