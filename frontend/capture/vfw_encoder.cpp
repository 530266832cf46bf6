/*
 * Writes a capture as an AVI file with one compressed video stream and one PCM audio stream,
 * through the function table in m_api. start checks the parameters, builds both stream formats and
 * opens everything under a temporary name; stop flushes the buffered sound, and release closes the
 * streams and moves the file to its final name. Sound passes through m_audio_buffer, whose
 * position, compared with the frames written so far, decides how often each incoming picture is
 * written.
 */
#include "frontend/capture/vfw_encoder.h"

#include <climits>
#include <system_error>

#include <fmt/format.h>

#include "config/config.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"

namespace {

// The stream is declared at the audio buffer's output rate, not at the capture's arate, which is
// only handed to the buffer.
constexpr int k_audio_rate = AviAudioBuffer::k_output_rate;
constexpr int k_audio_block = 4;  // 2 channels of 16 bits

// Stores the low `bytes` bytes of v in little-endian order, whatever the host's order: 1920
// (0x780) in 4 bytes becomes 80 07 00 00. The caller keeps at + bytes within the array.
template <size_t N>
void put(std::array<uint8_t, N>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

uint32_t WinVFWEncoder::fnv1a(const uint8_t* bytes, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

WinVFWEncoder::WinVFWEncoder(AviFile::Api api) : m_api(std::move(api)) {}

// Without a stop before it, this still gives the file its final name, but sound left in the buffer
// is not written, since only stop flushes it.
WinVFWEncoder::~WinVFWEncoder() {
  release(false);
}

// "run.avi" gives "run.capturing.avi" in the same folder, so the final rename does not have to
// cross volumes.
std::filesystem::path WinVFWEncoder::temp_path_for(const std::filesystem::path& output) {
  std::filesystem::path name = output.stem();
  name += ".capturing";
  name += output.extension();
  return output.parent_path() / name;
}

// Numbers start at 2: when "run.capturing.avi" exists, "run.capturing-2.avi" is tried next. A file
// kept after a failed rename is thus not overwritten by the next capture.
std::filesystem::path WinVFWEncoder::free_temp_path_for(const std::filesystem::path& output) {
  std::filesystem::path candidate = temp_path_for(output);
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(candidate, ec) || ec; ++n) {
    std::filesystem::path name = output.stem();
    name += fmt::format(".capturing-{}", n);
    name += output.extension();
    candidate = output.parent_path() / name;
  }
  return candidate;
}

// The compressed stream is made from m_video, so it goes first; the streams go before their file,
// and the library closes last. Null handles are skipped and everything is cleared, so a repeated
// call does nothing and returns true. The result is false only when the rename failed.
bool WinVFWEncoder::release(bool discard) {
  if (m_compressed) m_api.release_stream(m_compressed);
  if (m_video) m_api.release_stream(m_video);
  if (m_audio) m_api.release_stream(m_audio);
  if (m_file) m_api.release_file(m_file);
  m_compressed = m_video = m_audio = nullptr;
  m_file = nullptr;
  if (m_library_open) m_api.exit();
  m_library_open = false;
  if (m_temp_path.empty()) return true;
  const std::filesystem::path temp = std::move(m_temp_path);
  m_temp_path.clear();
  // With no frame written, the temporary file is deleted if the final path already exists, and
  // otherwise still renamed to it.
  std::error_code ec;
  // A codec that took no frame made nothing worth an earlier capture.
  if (discard || (m_video_frames == 0 && std::filesystem::exists(m_params.path, ec))) {
    std::filesystem::remove(temp, ec);
    return true;
  }
  std::filesystem::rename(temp, m_params.path, ec);
  if (!ec) return true;
  Loggers::view_or_default()->error("[AVIEncoder] The capture could not replace {} ({}); it stays in {}.",
                                    m_params.path.string(), ec.message(), temp.string());
  m_stop_failure = fmt::format("The capture could not be saved as {} ({}).\n\nIt is kept as {}.",
                               m_params.path.string(), ec.message(), temp.string());
  return false;
}

// The discard deletes the temporary file, so an earlier capture at the final path survives a
// failed start.
std::optional<std::string> WinVFWEncoder::fail(std::string text) {
  release(true);
  return text;
}

// A failed load leaves m_avi_options as it was.
bool WinVFWEncoder::load_options() {
  auto options = AviPreset::load(AviPreset::path());
  if (!options) return false;
  m_avi_options = std::move(*options);
  return true;
}

bool WinVFWEncoder::save_options() {
  return AviPreset::save(AviPreset::path(), m_avi_options);
}

std::optional<std::string> WinVFWEncoder::start(Params params) {
  // Must run before m_params and m_video_frames are overwritten: release needs the old values to
  // finish a capture that is still open under its own path.
  release(false);
  m_stop_failure.clear();
  m_params = std::move(params);
  // Copied once, so a change of the setting during a capture takes effect at the next start.
  m_sync_mode = g_config.synchronization_mode;
  m_video_index = m_video_frames = m_audio_written = 0;
  const auto& p = m_params;
  // Nothing is open yet, so a plain return is enough. The size limit keeps the int product for the
  // image size below from overflowing: 32768 x 16384 x 4 is 2147483648, one more than INT_MAX, and
  // is refused.
  if (p.width <= 0 || p.height <= 0 || p.fps <= 0 || p.arate <= 0 ||
      static_cast<int64_t>(p.width) * p.height * 4 > INT_MAX)
    return fmt::format("Cannot capture {} x {} at {} fps with {} Hz audio.", p.width, p.height, p.fps, p.arate);

  m_video_format.fill(0);
  put(m_video_format, 0, 40, 4);  // biSize
  put(m_video_format, 4, static_cast<uint32_t>(p.width), 4);
  put(m_video_format, 8, static_cast<uint32_t>(p.height), 4);  // positive: rows bottom-up
  put(m_video_format, 12, 1, 2);                                // planes
  put(m_video_format, 14, 32, 2);                               // bits a pixel
  put(m_video_format, 16, 0, 4);                                // BI_RGB
  put(m_video_format, 20, static_cast<uint32_t>(p.width * p.height * 4), 4);
  m_audio_format.fill(0);
  put(m_audio_format, 0, 1, 2);  // PCM
  put(m_audio_format, 2, 2, 2);  // channels
  put(m_audio_format, 4, k_audio_rate, 4);
  put(m_audio_format, 8, k_audio_rate * k_audio_block, 4);
  put(m_audio_format, 12, k_audio_block, 2);
  put(m_audio_format, 14, 16, 2);

  // The preset comes first: a start that cannot have it must not cost the earlier file of this name.
  if (!p.ask_for_encoder_settings && !load_options())
    return std::string("Failed to load options. Verify that the capture preset file is present.");

  // The earlier file of this name is left alone until the capture is finished (release).
  const std::filesystem::path temp = free_temp_path_for(p.path);
  if (temp != temp_path_for(p.path))
    Loggers::view_or_default()->info("[AVIEncoder] {} is left from an earlier capture and kept; this one is written to {}.",
                                     temp_path_for(p.path).string(), temp.string());
  m_api.init();
  // Set together with m_temp_path before the open, so that fail can close the library and remove
  // the file from here on.
  m_library_open = true;
  m_temp_path = temp;
  m_file = m_api.open(temp);
  if (!m_file) return fail("Failed to open output file.");

  AviFile::StreamInfo video;
  video.type = AviPreset::fourcc("vids");
  video.scale = 1;
  video.rate = static_cast<uint32_t>(p.fps);
  m_video = m_api.create_stream(m_file, video);
  if (!m_video) return fail("Failed to create video file stream.");

  if (p.ask_for_encoder_settings) {
    AviCompressOptions chosen;
    // The dialog works on the video stream, which is why the file is already open here. A cancel
    // leaves m_avi_options unchanged, and fail returns an engaged optional, so the caller sees a
    // start that did not succeed.
    if (m_api.save_options(m_video, g_main_ctx.hwnd, chosen) == AviFile::Choice::Cancelled) return fail("");
    m_avi_options = std::move(chosen);
    if (!save_options()) return fail("Failed to save options.");
  }

  m_compressed = m_api.make_compressed(m_video, m_avi_options);
  if (!m_compressed) return fail("Failed to make video compressed stream.");
  if (!m_api.set_format(m_compressed, m_video_format.data(), m_video_format.size()))
    return fail("Failed to set video stream format.");

  AviFile::StreamInfo audio;
  audio.type = AviPreset::fourcc("auds");
  audio.scale = k_audio_block;
  // Rate divided by scale is the number of samples a second, here k_audio_rate, with a sample
  // being one 4-byte stereo frame.
  audio.rate = k_audio_rate * k_audio_block;
  audio.initial_frames = 1;
  audio.quality = -1;
  audio.sample_size = k_audio_block;
  m_audio = m_api.create_stream(m_file, audio);
  if (!m_audio) return fail("Failed to create audio stream.");
  if (!m_api.set_format(m_audio, m_audio_format.data(), m_audio_format.size()))
    return fail("Failed to set audio stream format.");

  m_audio_buffer.reset(p.fps, p.arate);
  return std::nullopt;
}

bool WinVFWEncoder::stop() {
  // The flush writes through m_audio, so it must come before release. Its failure is only logged;
  // the result tells whether the file got its final name.
  if (m_audio && !m_audio_buffer.flush([this](const uint8_t* b, size_t n) { return write_audio_out(b, n); }))
    Loggers::view_or_default()->error("[AVIEncoder] The sound left at the end could not be written.");
  return release(false);
}

bool WinVFWEncoder::write_frame(const uint8_t* frame) {
  const size_t size = static_cast<size_t>(m_params.width) * m_params.height * 4;
  // The index advances even when the write fails, while m_video_frames counts successes only.
  // Every frame is marked as a key frame.
  if (!m_api.write(m_compressed, static_cast<int64_t>(m_video_index++), 1, frame, size, AviFile::k_keyframe)) {
    FrontendService::show_dialog("Video output failure!\nA call to AVIStreamWrite failed.\nPerhaps you ran out of memory?",
                                 "AVI Encoder", CoreMessageTone::Error);
    return false;
  }
  ++m_video_frames;
  return true;
}

bool WinVFWEncoder::append_video(const uint8_t* frame) {
  if (!m_compressed) return false;
  // The lead of the sound in video frames: position 12.5 with 10 frames written gives 2.5.
  const double d = m_audio_buffer.position() - static_cast<double>(m_video_frames);
  if (m_sync_mode == 0 || m_sync_mode == 2) {
    // The hash is worth its pass over the frame only for the line that shows it.
    auto log = Loggers::view_or_default();
    if (log->should_log(spdlog::level::trace))
      log->trace("video buffer hash {:08X}",
                 fnv1a(frame, static_cast<size_t>(m_params.width) * m_params.height * 4));
  }
  // With a count of 0 the picture is dropped and the call still succeeds; a higher count repeats
  // it under consecutive indices.
  const int writes = sync_write_count(d, m_sync_mode);
  for (int i = 0; i < writes; ++i)
    if (!write_frame(frame)) return false;
  return true;
}

// Receives the buffer's output for both append and flush. 4096 bytes are 1024 samples, written at
// sample m_audio_written, which advances only on success.
bool WinVFWEncoder::write_audio_out(const uint8_t* bytes, size_t length) {
  const int64_t samples = static_cast<int64_t>(length / k_audio_block);
  if (!m_api.write(m_audio, static_cast<int64_t>(m_audio_written), samples, bytes, length, 0)) {
    FrontendService::show_dialog("Audio output failure!\nA call to AVIStreamWrite failed.\nPerhaps you ran out of memory?",
                                 "AVI Encoder", CoreMessageTone::Error);
    return false;
  }
  m_audio_written += static_cast<uint64_t>(samples);
  return true;
}

bool WinVFWEncoder::write_audio_buffered(const uint8_t* bytes, size_t length, uint8_t bit_width) {
  return m_audio_buffer.append(bytes, length, bit_width,
                               [this](const uint8_t* b, size_t n) { return write_audio_out(b, n); });
}

bool WinVFWEncoder::append_audio(const uint8_t* bytes, size_t length, uint8_t bit_width) {
  // Empty input succeeds even without an open stream, so this test comes first.
  if (length == 0) return true;
  if (!m_audio) return false;
  return write_audio_buffered(bytes, length, bit_width);
}
