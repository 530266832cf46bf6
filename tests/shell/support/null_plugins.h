#pragma once
// The shell's tests run the core with the built-in null plugins and Orvo RSP, so that loading never
// depends on which of the built-in plugins the program has yet.
#include "config/config.h"

inline void select_null_plugins() {
  g_config.selected_video_plugin = "<builtin>/NoVideo";
  g_config.selected_audio_plugin = "<builtin>/NoAudio";
  g_config.selected_input_plugin = "<builtin>/NoInput";
  g_config.selected_rsp_plugin = "";
}
