/*
 * Looks up, by plugin type and a null-or-full flag, a constant row that pairs entry names with the
 * addresses of functions linked into the program. The rows sit in one static table, so a returned
 * pointer stays valid while the program runs and is not the caller's to free. Entries a row does
 * not list are zero-initialised, and their null name marks the end: the input row's seven names
 * leave one such entry out of eight.
 */
#include "plugins/builtin_exports.h"

#include <iterator>

#include "plugins/audio/orvo_audio.h"
#include "plugins/input/orvo_input.h"
#include "plugins/null/null_plugins.h"
#include "plugins/orvo_rsp_exports.h"
#include "plugins/video/orvo_video.h"

namespace {

// The cast drops the signature, so the address must be cast back to the exact function type before
// it is called.
template <class F>
void* fn(F* function) {
  return reinterpret_cast<void*>(function);
}

// One row per built-in plugin; a plugin that joins the program adds its row here.
const BuiltinPluginRow k_rows[] = {
    {PluginType::Video,
     false,
     "",
     {{"VireoGetMetadata", fn(&VireoBuiltinOrvoVideoGetMetadata)},
      {"VireoProcessEvent", fn(&VireoBuiltinOrvoVideoProcessEvent)},
      {"VireoProcessDList", fn(&VireoBuiltinOrvoVideoProcessDList)},
      {"VireoReadVideo", fn(&VireoBuiltinOrvoVideoReadVideo)},
      {"VireoShowConfig", fn(&VireoBuiltinOrvoVideoShowConfig)}}},
    {PluginType::Video,
     true,
     "<builtin>/NoVideo",
     {{"VireoGetMetadata", fn(&VireoBuiltinNoVideoGetMetadata)}}},
    {PluginType::Audio,
     false,
     "",
     {{"VireoGetMetadata", fn(&VireoBuiltinOrvoAudioGetMetadata)},
      {"VireoProcessEvent", fn(&VireoBuiltinOrvoAudioProcessEvent)},
      {"VireoAIDacrateChanged", fn(&VireoBuiltinOrvoAudioAIDacrateChanged)},
      {"VireoAILenChanged", fn(&VireoBuiltinOrvoAudioAILenChanged)},
      {"VireoShowConfig", fn(&VireoBuiltinOrvoAudioShowConfig)}}},
    {PluginType::Audio,
     true,
     "<builtin>/NoAudio",
     {{"VireoGetMetadata", fn(&VireoBuiltinNoAudioGetMetadata)}}},
    {PluginType::Input,
     false,
     "",
     {{"VireoGetMetadata", fn(&VireoBuiltinOrvoInputGetMetadata)},
      {"VireoProcessEvent", fn(&VireoBuiltinOrvoInputProcessEvent)},
      {"VireoGetWindows", fn(&VireoGetWindows)},
      {"VireoReadController", fn(&VireoBuiltinOrvoInputReadController)},
      {"VireoGetKeys", fn(&VireoBuiltinOrvoInputGetKeys)},
      {"VireoSetKeys", fn(&VireoBuiltinOrvoInputSetKeys)},
      {"VireoShowConfig", fn(&VireoBuiltinOrvoInputShowConfig)}}},
    {PluginType::Input,
     true,
     "<builtin>/NoInput",
     {{"VireoGetMetadata", fn(&VireoBuiltinNoInputGetMetadata)},
      {"VireoProcessEvent", fn(&VireoBuiltinNoInputProcessEvent)}}},
    {PluginType::Rsp,
     false,
     "",
     {{"VireoGetMetadata", fn(&VireoBuiltinOrvoRSPGetMetadata)},
      {"VireoProcessEvent", fn(&VireoBuiltinOrvoRSPProcessEvent)},
      {"VireoDoRSPCycles", fn(&VireoBuiltinOrvoRSPDoRSPCycles)}}},
};

}  // namespace

const BuiltinPluginRow* builtin_plugin_row(PluginType type, bool null_plugin) {
  const BuiltinPluginRow* full = nullptr;
  for (const BuiltinPluginRow& row : k_rows) {
    if (row.type != type) continue;
    if (row.null_plugin == null_plugin) return &row;
    if (!row.null_plugin) full = &row;
  }
  bool type_has_null = false;
  for (const BuiltinPluginRow& row : k_rows) type_has_null |= row.type == type && row.null_plugin;
  // Only a null request falls back. For (Rsp, true) the first loop finds no exact match but keeps
  // the Rsp row in full, which is returned with its own null_plugin still false. A full request
  // without a row gives null.
  return null_plugin && !type_has_null ? full : nullptr;
}
