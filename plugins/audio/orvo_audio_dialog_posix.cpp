// No windows here: the dialog is never shown and nothing changes.
#include "plugins/audio/orvo_audio.h"

bool orvo_audio_dialog_run(uint64_t, orvo_audio::AudioConfig&) {
  return false;
}

bool orvo_audio_dialog_offer_defaults(uint64_t, const std::string&) {
  return false;
}
