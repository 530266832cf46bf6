#pragma once
// A do-nothing OpenGL for the video plugin's tests: a typed stub of every function the plugin loads,
// served by fake GL services' get-proc-address. Each call is recorded with its numeric arguments;
// names (textures, shaders, programs) come back counted up, texture uploads and shader texts are
// kept, shader status and info log come from the options, ReadPixels fills the rectangle with the last clear colour (R, G, B, A
// bytes), GetString reports the version of the kind of context last created. The services can refuse
// ES or desktop contexts and hide chosen functions. Calls may come from the render thread while a
// test reads: the records are read through copies.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/plugin_abi.h"

namespace fake_gl {

struct Call {
  std::string name;          // "glClear"
  std::vector<double> args;  // pointers as 0
};

struct Options {
  bool refuse_es = false;
  bool refuse_desktop = false;
  // Functions get-proc-address does not find, while the last context created is ES / desktop.
  std::vector<std::string> missing_es;
  std::vector<std::string> missing_desktop;
  // What GetShaderiv / GetProgramiv report, and the info log both give.
  int32_t compile_status = 1;
  int32_t link_status = 1;
  std::string info_log;
  int32_t max_texture_size = 16384;
};

// One TexImage2D: its size and, when it was given pixels, their bytes (R, G, B, A each).
struct Upload {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Forgets every call, context and option.
void reset();
void set_options(const Options& options);
const VireoGLServices* services();

std::vector<Call> calls();
std::vector<Call> calls(const std::string& name);
size_t count(const std::string& name);
// The attribute blocks create was called with, in order, whether it succeeded or not.
std::vector<std::array<uint8_t, 9>> create_attempts();
// The last texture upload since the last take (empty when none), and every one in order.
Upload take_upload();
std::vector<Upload> take_uploads();
// The text of every ShaderSource call, in order.
std::vector<std::string> shader_sources();
// The location GetUniformLocation gave the name (each name its own, counted up from 1), or -1 when
// never asked.
int32_t uniform_location(const std::string& name);
// Contexts created and not destroyed.
int live_contexts();

}  // namespace fake_gl
