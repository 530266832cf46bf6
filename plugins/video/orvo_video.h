#pragma once
// "Orvo Video", the built-in video plugin: draws the display-list tasks with OpenGL into an
// off-screen frame buffer on a render thread of its own; the host reads each finished frame back.
// Exported from the program under these names (extended interface).
//
// Threads: GetMetadata any thread; ProcessEvent and ShowConfig the GUI thread; ProcessDList and
// ReadVideo the emulation thread (or whichever thread the host reads frames on).
#include "plugins/plugin_abi.h"

QN_PLUGIN_EXPORT void VireoBuiltinOrvoVideoGetMetadata(VireoPluginMetadata* metadata);
QN_PLUGIN_EXPORT void VireoBuiltinOrvoVideoProcessEvent(VireoSpec::Event event);
QN_PLUGIN_EXPORT void VireoBuiltinOrvoVideoProcessDList();
// Reports the frame size through width and height (each may be null); with a buffer, copies the
// frame into it, but only when the size is still the one last reported (fb_width * fb_height * 4
// bytes, bottom row first, B, G, R, A per pixel).
QN_PLUGIN_EXPORT void VireoBuiltinOrvoVideoReadVideo(void* buffer, int32_t* width, int32_t* height);
QN_PLUGIN_EXPORT void VireoBuiltinOrvoVideoShowConfig(VireoConfigParams params);
