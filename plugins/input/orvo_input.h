#pragma once
// "Orvo Input", the built-in input plugin, exported from the program under these names.
#include "plugins/plugin_abi.h"

QN_PLUGIN_EXPORT void VireoBuiltinOrvoInputGetMetadata(VireoPluginMetadata* metadata);
QN_PLUGIN_EXPORT void VireoBuiltinOrvoInputProcessEvent(VireoSpec::Event event);
QN_PLUGIN_EXPORT void VireoGetWindows(VireoWindowEntry* entries, uint64_t* count);
QN_PLUGIN_EXPORT void VireoBuiltinOrvoInputReadController(int32_t controller, uint8_t* command);
QN_PLUGIN_EXPORT void VireoBuiltinOrvoInputGetKeys(int32_t controller, CoreButtons* keys);
QN_PLUGIN_EXPORT void VireoBuiltinOrvoInputSetKeys(int32_t controller, CoreButtons keys);
QN_PLUGIN_EXPORT void VireoBuiltinOrvoInputShowConfig(VireoConfigParams params);

// Not part of the plugin interface: the host tells the built-in plugin that a run has ended with no
// restart after it (any thread). The controller windows, left up at ROM close, are hidden then.
void orvo_input_run_ended();

// Module state for tests: attaches not yet matched by a detach (the watch: input_events.h).
int input_attach_count();
