#pragma once
// The encoder that compresses nothing itself: it muxes the raw frames (BGRA) and the raw PCM into a
// NUT stream, writes it into a byte channel (NutPipe) and lets an ffmpeg child process read it as its
// input and encode the output file with the user's `ffmpeg_options`. A stalled ffmpeg stalls the
// caller, but only for a bounded time: a write the reader does not take within the I/O bound fails,
// and a stop ends a child that does not finish within the exit bound.
//
// Threads: as every Encoder, called under the capture manager's lock only.
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/capture/child_process.h"
#include "frontend/capture/encoder.h"
#include "frontend/capture/nut_pipe.h"

struct AVFormatContext;
struct AVIOContext;
struct AVPacket;
struct AVStream;

class WinFFmpegEncoder final : public Encoder {
 public:
  WinFFmpegEncoder();
  ~WinFFmpegEncoder() override;
  WinFFmpegEncoder(const WinFFmpegEncoder&) = delete;
  WinFFmpegEncoder& operator=(const WinFFmpegEncoder&) = delete;

  std::optional<std::string> start(Params params) override;
  bool stop() override;
  bool append_video(const uint8_t* frame) override;
  bool append_audio(const uint8_t* bytes, size_t length, uint8_t bit_width) override;
  std::string get_extension() const override { return ".mp4"; }

  // How long the encoder waits for ffmpeg, in milliseconds: to open the channel at a start, to take
  // any bytes of a write (and, at a stop, the rest of the stream), and to end after the stream ended.
  struct Bounds {
    uint32_t connect_ms = 10000;
    uint32_t io_ms = 60000;
    uint32_t exit_ms = 60000;
  };
  // Process-wide; tests shorten them. Returns the previous ones. Not while an encoder runs.
  static Bounds set_bounds(Bounds bounds);

  // The counters: the next video timestamp (advanced by every video packet attempted), video packets
  // written, audio sample frames received and written, and the audio received in video frames.
  uint64_t video_pts() const { return m_video_pts; }
  uint64_t video_frames() const { return m_video_frames; }
  uint64_t audio_received() const { return m_audio_received; }
  uint64_t audio_written() const { return m_audio_written; }
  double audio_position() const { return m_audio_position; }

 private:
  bool write_video_packet(const uint8_t* frame);
  // Ends the child (when still running) and frees the channel, the muxer and its I/O.
  void release();
  static int write_packet(void* opaque, const uint8_t* bytes, int count);
  static int64_t seek(void* opaque, int64_t offset, int whence);

  Params m_params;
  NutPipe::Handle m_pipe;
  ChildProcess::Handle m_child;
  AVFormatContext* m_format = nullptr;
  AVIOContext* m_io = nullptr;
  AVStream* m_video = nullptr;
  AVStream* m_audio = nullptr;
  AVPacket* m_packet = nullptr;
  std::vector<uint8_t> m_audio_buffer;  // the run with its channels exchanged

  uint64_t m_video_pts = 0;
  uint64_t m_video_frames = 0;
  uint64_t m_audio_received = 0;
  uint64_t m_audio_written = 0;
  double m_audio_position = 0;
};
