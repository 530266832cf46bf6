#pragma once
// "Orvo RSP" as the program exports it: the extended interface's three entry points over the
// plugin's own functions (plugins/rsp/orvo_rsp.h).
#include "plugins/plugin_abi.h"

QN_PLUGIN_EXPORT void VireoBuiltinOrvoRSPGetMetadata(VireoPluginMetadata* metadata);
// Event 0 binds the plugin to the host-services record of the payload (kept: the host rewrites it in
// place at every initiation); every other event goes to the plugin by number.
QN_PLUGIN_EXPORT void VireoBuiltinOrvoRSPProcessEvent(VireoSpec::Event event);
QN_PLUGIN_EXPORT uint32_t VireoBuiltinOrvoRSPDoRSPCycles(uint32_t cycles);
