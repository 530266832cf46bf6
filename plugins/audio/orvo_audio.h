#pragma once
// "Orvo Audio", the built-in audio plugin: plays each AI buffer through an SDL 3 stream bound to the
// default playback device and paces the emulation against what is still queued.
//
// Threads: events, the settings dialog and orvo_audio_shutdown run on the GUI thread; the AI length
// and DAC-rate entries on the emulation thread; the stream's get-callback on SDL's audio thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "plugins/audio/orvo_audio_logic.h"
#include "plugins/plugin_abi.h"

QN_PLUGIN_EXPORT void VireoBuiltinOrvoAudioGetMetadata(VireoPluginMetadata* metadata);
QN_PLUGIN_EXPORT void VireoBuiltinOrvoAudioProcessEvent(VireoSpec::Event event);
QN_PLUGIN_EXPORT void VireoBuiltinOrvoAudioAIDacrateChanged(int32_t system);
QN_PLUGIN_EXPORT void VireoBuiltinOrvoAudioAILenChanged();
QN_PLUGIN_EXPORT void VireoBuiltinOrvoAudioShowConfig(VireoConfigParams params);

// Closes the device if it is open. The front end and the headless tool call it before SDL quits.
void orvo_audio_shutdown();
bool orvo_audio_is_open();

// OrvoAudio.json in the host's data folder, or nothing when no host or no folder is given.
std::optional<std::filesystem::path> orvo_audio_settings_path();
// Loads the settings; a missing or empty file is written with the defaults. Throws
// std::runtime_error on a syntax or type error.
orvo_audio::AudioConfig orvo_audio_load_settings();
// Replaces the file atomically; false (file untouched) when it cannot be written.
bool orvo_audio_save_settings(const orvo_audio::AudioConfig& config);
// Copies the volume and channel order into the open device and its stream.
void orvo_audio_apply_settings(const orvo_audio::AudioConfig& config);

// The settings dialog (dialog 11000), modal over `parent`: true when closed with OK, the settings
// then read back into `config`. Where there are no windows it returns false.
bool orvo_audio_dialog_run(uint64_t parent, orvo_audio::AudioConfig& config);
// Tells the user the settings file can't be read: true when they choose to continue with the defaults.
bool orvo_audio_dialog_offer_defaults(uint64_t parent, const std::string& reason);

namespace orvo_audio_testing {
// Bytes the open stream holds (0 when closed); the device's buffer size and rate.
int stream_available();
int device_frames();
int input_rate();
// The open stream's gain (-1 when closed) and the input channel map last given to it (empty when
// closed).
float stream_gain();
std::vector<int> channel_map();
// Bytes of silence the get-callback puts at once.
size_t silence_bytes();
}  // namespace orvo_audio_testing
