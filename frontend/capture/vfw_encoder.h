#pragma once
// The encoder that writes an AVI file through Video for Windows: the frames go through a codec the
// user chose in the system's dialog (remembered in the preset file "avi.cfg") or took from that preset,
// the sound is resampled to 44100 Hz 16-bit stereo PCM and stored as it is. It applies the shared
// synchronisation rule with the sound received against the frames written.
//
// The library is reached through AviFile::Api (the system's by default), so tests can make a call
// fail. A failed start leaves nothing open and no file of its own behind; an earlier file of the same
// name is replaced only once the start has its codec options.
//
// Threads: as every Encoder, called under the capture manager's lock only.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "frontend/capture/avi_audio.h"
#include "frontend/capture/avi_file.h"
#include "frontend/capture/avi_preset.h"
#include "frontend/capture/encoder.h"

class WinVFWEncoder final : public Encoder {
 public:
  explicit WinVFWEncoder(AviFile::Api api = AviFile::system_api());
  // Finishes a file still open (the manager stops the encoder first, so normally nothing is).
  ~WinVFWEncoder() override;
  WinVFWEncoder(const WinVFWEncoder&) = delete;
  WinVFWEncoder& operator=(const WinVFWEncoder&) = delete;

  std::optional<std::string> start(Params params) override;
  // Writes the sound still buffered, then closes the file.
  bool stop() override;
  bool append_video(const uint8_t* frame) override;
  // False when a write failed, so the manager ends the capture.
  bool append_audio(const uint8_t* bytes, size_t length, uint8_t bit_width) override;
  std::string get_extension() const override { return ".avi"; }

  // Releases the streams and the file and leaves the library, then settles the capture's file: with
  // `discard`, or when no frame reached it while an earlier file of the output's name exists, it is
  // deleted and the earlier file stays; otherwise it replaces the output. False when it could not
  // replace the output (the capture then stays in its own file, and the log says where).
  bool release(bool discard);
  // The preset file's reader and writer for the options of this encoder.
  bool load_options();
  bool save_options();
  bool write_audio_buffered(const uint8_t* bytes, size_t length, uint8_t bit_width);

  const AviCompressOptions& options() const { return m_avi_options; }
  uint64_t video_frames() const { return m_video_frames; }
  uint64_t video_index() const { return m_video_index; }
  uint64_t audio_written() const { return m_audio_written; }  // 44100 Hz sample frames
  const AviAudioBuffer& audio() const { return m_audio_buffer; }

  // The 32-bit FNV-1a hash of `size` bytes, as the trace line shows a frame's.
  static uint32_t fnv1a(const uint8_t* bytes, size_t size);
  // Where a capture to `output` is written until it is finished: "{stem}.capturing{extension}" (the
  // AVI library picks its file handler by the extension).
  static std::filesystem::path temp_path_for(const std::filesystem::path& output);
  // temp_path_for, or when a file of that name is left from an earlier capture (one that could not
  // replace its file, or one the process ended with), the first free "{stem}.capturing-{n}{extension}"
  // from n = 2: what is left there is the user's, and is never deleted.
  static std::filesystem::path free_temp_path_for(const std::filesystem::path& output);
  std::string stop_failure() const override { return m_stop_failure; }

 private:
  std::optional<std::string> fail(std::string text);
  bool write_frame(const uint8_t* frame);
  bool write_audio_out(const uint8_t* bytes, size_t length);

  AviFile::Api m_api;
  Params m_params;
  AviCompressOptions m_avi_options;
  std::array<uint8_t, 40> m_video_format{};  // BITMAPINFOHEADER
  std::array<uint8_t, 18> m_audio_format{};  // WAVEFORMATEX
  AviFile::File m_file = nullptr;
  AviFile::Stream m_video = nullptr;
  AviFile::Stream m_compressed = nullptr;
  AviFile::Stream m_audio = nullptr;
  bool m_library_open = false;
  // The file the capture is written to until it is finished: beside the output, so that an earlier
  // file of the output's name survives a start that is cancelled or fails and a codec that takes no
  // frame; empty while none is open.
  std::filesystem::path m_temp_path;
  std::string m_stop_failure;
  uint64_t m_video_index = 0;
  uint64_t m_video_frames = 0;
  uint64_t m_audio_written = 0;
  AviAudioBuffer m_audio_buffer;
};
