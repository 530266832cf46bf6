#pragma once
// "No Video", "No Audio" and "No Input": built-in plugins that do nothing, so a game can run without
// a picture, sound or controllers. Exported from the program under these names.
#include "plugins/plugin_abi.h"

QN_PLUGIN_EXPORT void VireoBuiltinNoVideoGetMetadata(VireoPluginMetadata* metadata);
QN_PLUGIN_EXPORT void VireoBuiltinNoAudioGetMetadata(VireoPluginMetadata* metadata);
QN_PLUGIN_EXPORT void VireoBuiltinNoInputGetMetadata(VireoPluginMetadata* metadata);
// Event 2 plugs in one controller without a pak in port 1; every other event is ignored.
QN_PLUGIN_EXPORT void VireoBuiltinNoInputProcessEvent(VireoSpec::Event event);
