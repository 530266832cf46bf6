#pragma once
// The built-in plugins' export map: for each built-in plugin, the extended entry names it answers and
// the program's own exported functions behind them.
#include "plugins/plugin_abi.h"

struct BuiltinExport {
  const char* name;  // the extended export name, e.g. "VireoGetMetadata"
  void* address;     // the program's exported function, e.g. VireoBuiltinNoVideoGetMetadata
};

struct BuiltinPluginRow {
  PluginType type;
  bool null_plugin;
  const char* path;          // the marker path of a null plugin; empty for the "Orvo" plugins
  BuiltinExport exports[8];  // up to the first entry without a name
};

// The row for a request, or null when that plugin is not part of this build. A null request for a
// type without a null plugin (RSP) is served by the type's full plugin.
const BuiltinPluginRow* builtin_plugin_row(PluginType type, bool null_plugin);
