# Imported targets for the libraries that tools/deps.sh builds without a CMake package of their own,
# named the same on both targets: qn::lua, qn::speexdsp, qn::sdl3, qn::glad, and on Windows qn::ffmpeg.
set(_p "${QUILLON_DEPS_PREFIX}")

add_library(qn::lua STATIC IMPORTED GLOBAL)
set_target_properties(qn::lua PROPERTIES IMPORTED_LOCATION "${_p}/lib/liblua5.5.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_p}/include/lua5.5")

add_library(qn::speexdsp STATIC IMPORTED GLOBAL)
set_target_properties(qn::speexdsp PROPERTIES IMPORTED_LOCATION "${_p}/lib/libspeexdsp.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_p}/include")

find_package(SDL3 REQUIRED CONFIG)
add_library(qn::sdl3 INTERFACE IMPORTED GLOBAL)
target_link_libraries(qn::sdl3 INTERFACE SDL3::SDL3-static)

# The generated loader is a source file: compiled once here.
add_library(qn_glad STATIC "${_p}/src/glad/gl.c" "${_p}/src/glad/gles2.c")
target_include_directories(qn_glad PUBLIC "${_p}/include")
set_target_properties(qn_glad PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(qn::glad ALIAS qn_glad)

if(WIN32)
  add_library(qn::ffmpeg INTERFACE IMPORTED GLOBAL)
  target_include_directories(qn::ffmpeg INTERFACE "${_p}/include")
  target_link_libraries(qn::ffmpeg INTERFACE "${_p}/lib/libavformat.a" "${_p}/lib/libavcodec.a"
    "${_p}/lib/libavutil.a" bcrypt)
endif()

# FFmpeg's minimal libraries natively too (capture is tested there). The ffmpeg and ffprobe programs
# built beside them serve the capture tests only: QUILLON_FFMPEG_TOOLS names their folder.
if(NOT WIN32)
  add_library(qn::ffmpeg INTERFACE IMPORTED GLOBAL)
  target_include_directories(qn::ffmpeg INTERFACE "${_p}/include")
  target_link_libraries(qn::ffmpeg INTERFACE "${_p}/lib/libavformat.a" "${_p}/lib/libavcodec.a"
    "${_p}/lib/libavutil.a" m)
endif()
set(QUILLON_FFMPEG_TOOLS "${_p}/ffmpeg-tools/bin")
