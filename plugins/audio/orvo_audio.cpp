/*
 * Turns the host's audio events into work on one SDL device and one stream, both kept in g_dev. A
 * ROM start loads the settings and opens the device paused; each AI length change then queues the
 * buffer and lets the pacing logic pause, resume, sleep or drop. When the stream runs short, SDL's
 * callback fills it with silence and notes the time, from which the queue estimate works out what
 * the device still has to play. The attach event must come first, since it supplies the host
 * services used for registers, memory, logging and the settings folder.
 */
#include "plugins/audio/orvo_audio.h"

#include <SDL3/SDL.h>

#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/atomic_file.h"

namespace {

using orvo_audio::AudioConfig;

constexpr const char* WEB_ADDRESS = "https://quillon.example.org";
// Signed 16-bit stereo, what the AI hands over.
constexpr size_t k_input_frame_bytes = 4;

// The figures come in two units: device_frames and target count frames at the device's rate, while
// input_spec and silence describe the stream's input side.
struct AudioDevice {
  AudioConfig config;
  SDL_AudioDeviceID device = 0;
  SDL_AudioSpec device_spec{};
  int32_t device_frames = 0;
  SDL_AudioStream* stream = nullptr;
  SDL_AudioSpec input_spec{};
  int32_t target = 0;
  std::array<int, 2> channel_map{};  // the stream's input channel map, as last set
  std::vector<uint8_t> silence;  // touched only by SDL's thread while the stream lives
  // Time of SDL's latest call for data, written on SDL's thread and read when the queue is
  // measured, hence atomic.
  std::atomic<int64_t> last_pull_ns{0};
  // Until this steady-clock time new AI buffers are not queued; 0 or a past time lets them
  // through.
  std::atomic<int64_t> drop_until_ns{0};
};

VireoHostServices* g_host = nullptr;
int8_t g_attach_count = 0;
// Set as the last step of a successful open, so the entry points that test it never see a
// half-built device.
bool g_open = false;
AudioDevice g_dev;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void log_info(const std::string& text) {
  if (g_host && g_host->log_info) g_host->log_info(text.c_str());
}
void log_error(const std::string& text) {
  if (g_host && g_host->log_error) g_host->log_error(text.c_str());
}

[[noreturn]] void throw_sdl() {
  throw std::runtime_error(SDL_GetError());
}

// The machine has no audio output SDL can open (no sound device, no driver): not a fault of the
// program or its settings. The game runs without sound; a capture still records it.
struct NoOutput : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Not reset when a ROM closes, so the warning is given once in the life of the program.
bool g_no_output_said = false;

void SDLCALL silence_fill(void*, SDL_AudioStream* stream, int additional, int) {
  if (additional > 0) {
    // The buffer only ever grows here, so what is queued below is at least what SDL asked for and
    // often more.
    if (g_dev.silence.size() < size_t(additional)) g_dev.silence.resize(size_t(additional), 0);
    SDL_PutAudioStreamData(stream, g_dev.silence.data(), int(g_dev.silence.size()));
  }
  // Noted even when no silence was needed, because the device has taken data either way.
  g_dev.last_pull_ns.store(now_ns());
}

void apply_to_stream() {
  SDL_SetAudioStreamGain(g_dev.stream, orvo_audio::gain(g_dev.config.volume_db));
  g_dev.channel_map = orvo_audio::channel_map(g_dev.config.swap_channels);
  // The count has to equal the stream's two input channels, or SDL refuses the map.
  SDL_SetAudioStreamInputChannelMap(g_dev.stream, g_dev.channel_map.data(), 2);
}

// Also undoes a partly finished open: each handle is released only if it was obtained, and
// clearing both makes a second call harmless.
void close_device() {
  if (g_dev.stream) SDL_DestroyAudioStream(g_dev.stream);
  if (g_dev.device) SDL_CloseAudioDevice(g_dev.device);
  // Either handle proves that the subsystem was started, so this balances the one
  // SDL_InitSubSystem of open_device.
  if (g_dev.stream || g_dev.device) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_dev.stream = nullptr;
  g_dev.device = 0;
  // Freed only after the stream is destroyed, since its callback reads this buffer on SDL's
  // thread.
  g_dev.silence.clear();
  g_dev.silence.shrink_to_fit();
  g_open = false;
}

void open_device(const AudioConfig& config) {
  g_dev.config = config;
  g_dev.silence.clear();
  g_dev.drop_until_ns.store(0);
  if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) throw NoOutput(SDL_GetError());
  // An all-zero spec leaves the format to the device as no spec does, and also lets SDL's audio
  // hints (SDL_AUDIO_FORMAT, _CHANNELS, _FREQUENCY) choose it.
  const SDL_AudioSpec any_format{};
  g_dev.device = SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &any_format);
  if (!g_dev.device) {
    // Copied before the subsystem is shut down, which may overwrite SDL's error text.
    std::string error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    throw NoOutput(error);
  }
  // From here a failure leaves something to undo: close_device does it.
  try {
    int frames = 0;
    if (!SDL_GetAudioDeviceFormat(g_dev.device, &g_dev.device_spec, &frames)) throw_sdl();
    g_dev.device_frames = frames;
    g_dev.input_spec = {SDL_AUDIO_S16LE, 2, int(config.frequency)};
    // No output format is given: binding the stream to the device sets it to the device's own.
    g_dev.stream = SDL_CreateAudioStream(&g_dev.input_spec, nullptr);
    if (!g_dev.stream) throw_sdl();
    if (!SDL_BindAudioStream(g_dev.device, g_dev.stream)) throw_sdl();
    log_info(fmt::format("Opened default audio device, buffer size = {}, target = {}", g_dev.device_frames,
                         config.target));
    // Playback starts paused, and push_and_pace resumes it once at least one device buffer is
    // queued.
    SDL_PauseAudioDevice(g_dev.device);
    // The target is never below one device buffer: with 8192 configured, a device of 1024 frames
    // keeps 8192 and one of 16384 raises it to 16384.
    g_dev.target = std::max<int32_t>(g_dev.device_frames, int32_t(config.target));
    // A device that reports no rate is counted as 1 Hz, which keeps the division below defined.
    int rate = g_dev.device_spec.freq > 0 ? g_dev.device_spec.freq : 1;
    // The stream refuses part of a frame: the size is cut to whole input frames, or every fill
    // would fail (2 x 5,789 bytes at 33,600 Hz into a 47,540 Hz device, for one).
    size_t silence = size_t(2 * (int64_t(g_dev.target) * g_dev.input_spec.freq / rate));
    // For a target of 8192 at 48,000 Hz and input at 33,600 Hz the size is 2 x 5,734 = 11,468
    // bytes. That is 2,867 whole frames, or about 85 ms, half the playing time of the target.
    g_dev.silence.assign(silence - silence % k_input_frame_bytes, 0);
    int64_t now = now_ns();
    g_dev.last_pull_ns.store(now);
    g_dev.drop_until_ns.store(now);
    // The callback is installed after the silence buffer and pull time are ready, because SDL's
    // thread may call it from this moment on.
    if (!SDL_SetAudioStreamGetCallback(g_dev.stream, &silence_fill, nullptr)) throw_sdl();
    apply_to_stream();
  } catch (...) {
    close_device();
    throw;
  }
  g_open = true;
}

// Measures the queue in device frames. SDL counts the available bytes after conversion, so they
// are divided by the device's frame size: with two channels of 32-bit samples, 65,536 bytes are
// 8,192 frames.
int64_t queued_amount() {
  int available = SDL_GetAudioStreamAvailable(g_dev.stream);
  if (available < 0) throw_sdl();
  int bytes_per_frame = g_dev.device_spec.channels * int(SDL_AUDIO_BITSIZE(g_dev.device_spec.format) / 8);
  int64_t stream_frames = bytes_per_frame > 0 ? available / bytes_per_frame : 0;
  return orvo_audio::queued_frames(stream_frames, g_dev.last_pull_ns.load(), now_ns(), g_dev.device_frames,
                                   g_dev.device_spec.freq);
}

// Queues the current AI buffer, then decides on the pace from the queue including it. The decision
// is made even when the buffer was dropped or empty, so playback can still be paused or resumed.
void push_and_pace() {
  const uint32_t* ai = g_host->ai_register;
  if (!ai || !g_host->rdram) return;
  orvo_audio::AiSpan span = orvo_audio::ai_span(ai[0], ai[1]);
  if (now_ns() >= g_dev.drop_until_ns.load() && span.length > 0) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(g_host->rdram) + span.offset;
    if (!SDL_PutAudioStreamData(g_dev.stream, bytes, int(span.length))) throw_sdl();
  }
  orvo_audio::PaceDecision d = orvo_audio::pace(queued_amount(), g_dev.target, g_dev.device_frames,
                                                g_dev.device_spec.freq, g_dev.config.sync_audio);
  switch (d.kind) {
    case orvo_audio::PaceDecision::Pause:
      // Less than one device buffer is queued, so playback waits for more instead of running into
      // silence.
      SDL_PauseAudioDevice(g_dev.device);
      break;
    case orvo_audio::PaceDecision::Resume:
      SDL_ResumeAudioDevice(g_dev.device);
      break;
    case orvo_audio::PaceDecision::Sleep:
      SDL_ResumeAudioDevice(g_dev.device);
      // Blocks the calling thread until the queue has drained to the target, which holds the
      // emulation to the speed of playback.
      std::this_thread::sleep_for(std::chrono::nanoseconds(d.wait_ns));
      break;
    case orvo_audio::PaceDecision::Drop:
      SDL_ResumeAudioDevice(g_dev.device);
      // The caller goes on at once; buffers arriving before this time are discarded while the
      // device plays the queue down to the target.
      g_dev.drop_until_ns.store(now_ns() + d.wait_ns);
      break;
  }
}

}  // namespace

std::optional<std::filesystem::path> orvo_audio_settings_path() {
  if (!g_host || !g_host->copy_app_data_path) return std::nullopt;
  // The first call only asks for the size, which includes the terminating zero; the second fills
  // the text, and the resize cuts that zero off.
  size_t needed = g_host->copy_app_data_path(nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::string text(needed, '\0');
  if (g_host->copy_app_data_path(text.data(), needed) == 0) return std::nullopt;
  text.resize(needed - 1);
  // Going through u8string makes the path read the bytes as UTF-8 rather than in the system's
  // narrow encoding.
  std::u8string utf8(text.begin(), text.end());
  return std::filesystem::path(utf8) / "OrvoAudio.json";
}

bool orvo_audio_save_settings(const AudioConfig& config) {
  auto path = orvo_audio_settings_path();
  if (!path) return false;
  std::string error;
  if (platform::write_file_atomic(*path, std::string_view(orvo_audio::settings_text(config)), &error))
    return true;
  log_error(fmt::format("Can't save {}: {}", path->filename().string(), error));
  return false;
}

AudioConfig orvo_audio_load_settings() {
  AudioConfig defaults;
  auto path = orvo_audio_settings_path();
  if (!path) return defaults;
  std::string text;
  {
    // The inner scope closes the file before the save below may replace it.
    std::ifstream in(*path, std::ios::binary);
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (text.empty()) {
    // The result is ignored: the defaults are returned even when they cannot be written.
    orvo_audio_save_settings(defaults);
    return defaults;
  }
  return orvo_audio::parse_settings(text);
}

void orvo_audio_apply_settings(const AudioConfig& config) {
  if (!g_open) return;
  // The fields are copied one by one: sync_audio and the two stream figures keep their values
  // until the device is next opened.
  g_dev.config.volume_db = config.volume_db;
  g_dev.config.swap_channels = config.swap_channels;
  apply_to_stream();
}

void orvo_audio_shutdown() {
  if (g_open) close_device();
}

bool orvo_audio_is_open() {
  return g_open;
}

void VireoBuiltinOrvoAudioGetMetadata(VireoPluginMetadata* metadata) {
  // The zeroed block, with each copy limited to one byte less than its field, keeps the strings
  // terminated even when text is cut.
  std::memset(metadata, 0, sizeof *metadata);
  metadata->type = uint8_t(PluginType::Audio);
  std::strncpy(metadata->name, "Orvo Audio", sizeof metadata->name - 1);
  std::string description = fmt::format("Built-in plugin for Quillon.\n\n{}", WEB_ADDRESS);
  std::strncpy(metadata->description, description.c_str(), sizeof metadata->description - 1);
}

void VireoBuiltinOrvoAudioProcessEvent(VireoSpec::Event event) {
  switch (event.type) {
    case VireoSpec::event_attach:
      ++g_attach_count;
      g_host = static_cast<VireoHostServices*>(event.payload);
      break;
    case VireoSpec::event_close:
      --g_attach_count;
      // The device outlives a close event while another attach is still counted.
      if (g_attach_count <= 0 && g_open) close_device();
      break;
    case VireoSpec::event_rom_open:
      try {
        AudioConfig config = orvo_audio_load_settings();
        // A device left from the previous ROM is closed first, because open_device overwrites the
        // handles without releasing them.
        if (g_open) close_device();
        open_device(config);
      } catch (const NoOutput& e) {
        // Said once as a warning; at every later ROM start only as information.
        const std::string text =
            fmt::format("No audio output ({}): the game runs without sound; a capture still records it", e.what());
        if (g_no_output_said) {
          log_info(text);
        } else if (g_host && g_host->log_warn) {
          g_host->log_warn(text.c_str());
        } else {
          log_info(text);
        }
        g_no_output_said = true;
      } catch (const std::exception& e) {
        // A failed open has already cleaned up after itself; this closes an earlier ROM's device
        // when the settings could not be read.
        if (g_open) close_device();
        log_error(fmt::format("Exception at InitiateAudio(): {}", e.what()));
      }
      break;
    case VireoSpec::event_rom_closed:
      if (g_open) close_device();
      break;
    default:
      break;
  }
}

void VireoBuiltinOrvoAudioAIDacrateChanged(int32_t system) {
  if (!g_host || !g_open || !g_host->ai_register) return;
  try {
    uint32_t rate = orvo_audio::dac_rate(g_host->ai_register[4], system, uint32_t(g_dev.input_spec.freq));
    // Kept only once the stream took it: a refused rate (0, past what SDL allows) leaves the last one.
    SDL_AudioSpec spec = g_dev.input_spec;
    spec.freq = int(rate);
    // The null output format leaves the device side as it is, so only the input rate changes and
    // audio already queued stays.
    if (!SDL_SetAudioStreamFormat(g_dev.stream, &spec, nullptr)) throw_sdl();
    g_dev.input_spec = spec;
  } catch (const std::exception& e) {
    log_error(fmt::format("Exception at AiDacrateChanged(): {}", e.what()));
  }
}

void VireoBuiltinOrvoAudioAILenChanged() {
  if (!g_host || !g_open) return;
  // In this mode buffers are neither queued nor paced, so audio cannot slow the emulation.
  if (g_host->get_speed_mode && g_host->get_speed_mode() == int32_t(CoreSpeedMode::UltraFastForward)) return;
  try {
    push_and_pace();
  } catch (const std::exception& e) {
    log_error(fmt::format("Exception at AiLenChanged(): {}", e.what()));
  }
}

void VireoBuiltinOrvoAudioShowConfig(VireoConfigParams params) {
  AudioConfig config;
  try {
    config = orvo_audio_load_settings();
  } catch (const std::exception& e) {
    // A broken file must not end the program: say so, and let the user start from the defaults.
    log_error(fmt::format("Exception at ShowConfig(): {}", e.what()));
    if (!orvo_audio_dialog_offer_defaults(params.parent, e.what())) return;
    config = AudioConfig{};
  }
  if (!orvo_audio_dialog_run(params.parent, config)) return;
  log_info("Saving config...");
  orvo_audio_save_settings(config);
  // Applied even if the save failed, so the choice still holds for the open device; with none open
  // this does nothing.
  orvo_audio_apply_settings(config);
}

namespace orvo_audio_testing {
int stream_available() {
  // Counted in the device's format after conversion, whereas silence_bytes counts input bytes, so
  // the two cannot be compared directly.
  return g_open ? SDL_GetAudioStreamAvailable(g_dev.stream) : 0;
}
int device_frames() {
  return g_open ? g_dev.device_frames : 0;
}
float stream_gain() {
  return g_open ? SDL_GetAudioStreamGain(g_dev.stream) : -1.0f;
}
std::vector<int> channel_map() {
  // Not asked of SDL: this version crashes reading back a map it keeps as none (the identity).
  if (!g_open) return {};
  return {g_dev.channel_map.begin(), g_dev.channel_map.end()};
}
size_t silence_bytes() {
  return g_open ? g_dev.silence.size() : 0;
}
int input_rate() {
  return g_open ? g_dev.input_spec.freq : 0;
}
}  // namespace orvo_audio_testing
