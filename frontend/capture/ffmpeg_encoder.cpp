/*
 * Captures by muxing raw BGRA frames and 16-bit stereo sound into a NUT stream with libavformat
 * and piping it to an ffmpeg child, which encodes the output file. start makes the pipe, spawns
 * the child, waits for it to connect and then writes the stream header. The appends share one
 * packet, and the muxer's output reaches the pipe through write_packet. stop writes the trailer,
 * lets ffmpeg read to the end and exit, and then releases everything; a start that fails after the
 * pipe is made releases its parts the same way.
 */
#include "frontend/capture/ffmpeg_encoder.h"

#include <climits>
#include <cstring>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "config/config.h"
#include "frontend/capture/ffmpeg_command.h"
#include "frontend/frontend_service.h"
#include "frontend/loggers.h"

namespace {

// The muxer's buffer holds a whole video packet, so that each packet reaches the channel in one
// write: under Wine every pipe write is a round trip to the server, and fewer, larger writes are
// what makes the capture keep up.
constexpr int k_io_buffer_min = 65536;

// Time limits for the connection, for each pipe write or flush and for the child's exit. All
// encoders share them, and they are read at each wait, so a change also reaches a running capture.
WinFFmpegEncoder::Bounds g_bounds;

std::string av_error_text(int code) {
  char text[128] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// Copies the UTF-8 bytes one by one, because u8string returns char8_t characters, which
// std::string does not take directly.
std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

WinFFmpegEncoder::Bounds WinFFmpegEncoder::set_bounds(Bounds bounds) {
  const Bounds old = g_bounds;
  g_bounds = bounds;
  return old;
}

WinFFmpegEncoder::WinFFmpegEncoder() = default;

WinFFmpegEncoder::~WinFFmpegEncoder() {
  release();
}

// Returns the encoder to its empty state from any point of start or stop, so every step must cope
// with a member that was never made. It does not finish the stream: a child still running here is
// killed.
void WinFFmpegEncoder::release() {
  // The child first: a flush or write still waiting on the channel ends once its reader is gone.
  if (m_child) ChildProcess::terminate(*m_child);
  m_pipe.reset();
  m_child.reset();
  if (m_io) {
    // Freed through m_io because libavformat may have replaced the buffer it was given, and
    // avio_context_free does not free it.
    av_freep(&m_io->buffer);
    avio_context_free(&m_io);
  }
  if (m_format) {
    avformat_free_context(m_format);
    m_format = nullptr;
  }
  // The streams belong to the format context and went with it; only the pointers are cleared.
  m_video = m_audio = nullptr;
  av_packet_free(&m_packet);
}

std::optional<std::string> WinFFmpegEncoder::start(Params params) {
  auto log = Loggers::view_or_default();
  // Starting an encoder that is still in use ends its old child without a trailer.
  release();
  m_params = std::move(params);
  m_video_pts = m_video_frames = m_audio_received = m_audio_written = 0;
  m_audio_position = 0;
  m_sync_mode = g_config.synchronization_mode;
  const std::string program = g_config.ffmpeg_path;
  const std::string options = g_config.ffmpeg_options;
  const std::string output = utf8_of(m_params.path);

  const auto& p = m_params;
  // The product is taken in 64 bits, and the limit leaves room for the extra buffer space, so the
  // int arithmetic for the buffer and packet sizes below cannot overflow.
  if (p.width <= 0 || p.height <= 0 || p.fps <= 0 || p.arate <= 0 ||
      static_cast<int64_t>(p.width) * p.height * 4 > INT_MAX - k_io_buffer_min)
    return fmt::format("Cannot capture {} x {} at {} fps with {} Hz audio.", p.width, p.height, p.fps,
                       p.arate);
  // Both go between quotes on ffmpeg's command line; a quote in the output path (which a script may
  // choose) would otherwise add arguments of its own.
  if (!FFmpegCommand::is_quotable(output))
    return std::string("The capture path cannot hold double quotes or control characters.");
  const std::string missing_program =
      fmt::format("Failed to start ffmpeg process! Does ffmpeg exist on disk at '{}'?", program);
  if (!FFmpegCommand::is_quotable(program)) return missing_program;

  uint32_t error = 0;
  // The pipe comes before the child because its name goes on the child's command line.
  m_pipe = NutPipe::create(error);
  if (!m_pipe) {
    log->error("[WinFFmpegEncoder] Creating the NUT pipe failed ({}).", error);
    return std::string("Failed to create NUT pipe.");
  }

  const std::string line = FFmpegCommand::build(program, NutPipe::input_name(*m_pipe), options, output);
  log->info("[WinFFmpegEncoder] Starting encode with commandline:");
  log->info("[WinFFmpegEncoder] {}", line);

  // The output is not deleted here: ffmpeg's -y replaces it once ffmpeg runs, so a start that fails
  // keeps the user's earlier file.
  m_child = ChildProcess::spawn(program, line, error);
  if (!m_child) {
    log->error("[WinFFmpegEncoder] CreateProcess failed ({}).", error);
    release();
    return missing_program;
  }

  // Any result but Connected gives up the start, and release then ends the child.
  if (NutPipe::wait_for_reader(*m_pipe, *m_child, g_bounds.connect_ms) != NutPipe::Connect::Connected) {
    log->error("[WinFFmpegEncoder] Timed out waiting for FFmpeg to open the pipe.");
    release();
    return std::string("FFmpeg did not open the input pipe in time.");
  }

  if (avformat_alloc_output_context2(&m_format, nullptr, "nut", nullptr) < 0 || !m_format) {
    release();
    return std::string("Failed to allocate NUT output context.");
  }

  m_video = avformat_new_stream(m_format, nullptr);
  m_audio = m_video ? avformat_new_stream(m_format, nullptr) : nullptr;
  m_packet = av_packet_alloc();
  // At 640 x 480 this is 1,228,800 + 65,536 = 1,294,336 bytes.
  const int io_size = p.width * p.height * 4 + k_io_buffer_min;
  uint8_t* io_buffer = static_cast<uint8_t*>(av_malloc(io_size));
  if (io_buffer)
    m_io = avio_alloc_context(io_buffer, io_size, 1, m_pipe.get(), nullptr, &write_packet, &seek);
  // Without a context the buffer has no other owner; once m_io exists, release frees it.
  if (!m_io) av_free(io_buffer);
  if (!m_video || !m_audio || !m_packet || !m_io) {
    release();
    return std::string("Failed to allocate NUT output context.");
  }

  m_video->id = 0;
  m_video->time_base = AVRational{1, p.fps};
  AVCodecParameters* vp = m_video->codecpar;
  vp->codec_type = AVMEDIA_TYPE_VIDEO;
  vp->codec_id = AV_CODEC_ID_RAWVIDEO;
  vp->format = AV_PIX_FMT_BGRA;
  vp->bits_per_coded_sample = 32;
  vp->codec_tag = avcodec_pix_fmt_to_codec_tag(AV_PIX_FMT_BGRA);
  vp->width = p.width;
  vp->height = p.height;

  m_audio->id = 1;
  m_audio->time_base = AVRational{1, p.arate};
  AVCodecParameters* ap = m_audio->codecpar;
  ap->codec_type = AVMEDIA_TYPE_AUDIO;
  ap->codec_id = AV_CODEC_ID_PCM_S16LE;
  ap->format = AV_SAMPLE_FMT_S16;
  ap->bits_per_coded_sample = 16;
  ap->sample_rate = p.arate;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&ap->ch_layout, &stereo);

  // A pipe cannot go back, so the muxer must not try to patch what it has already written; seek
  // refuses as well.
  m_io->seekable = 0;
  m_format->pb = m_io;
  m_format->flags |= AVFMT_FLAG_NOBUFFER;

  AVDictionary* header_options = nullptr;
  av_dict_set(&header_options, "strict", "experimental", 0);
  const int r = avformat_write_header(m_format, &header_options);
  // avformat_write_header leaves the options it did not use in the dictionary, so it is freed on
  // success and failure alike.
  av_dict_free(&header_options);
  if (r < 0) {
    const std::string text = av_error_text(r);
    log->error("[WinFFmpegEncoder] avformat_write_header failed: {}", text);
    release();
    return fmt::format("Failed to write NUT header: {}", text);
  }

  log->info("[WinFFmpegEncoder] NUT stream started ({}x{} @ {} fps, {} Hz audio)", p.width, p.height, p.fps,
            p.arate);
  return std::nullopt;
}

// The muxer's output callback. A write that fails or exceeds its time limit becomes EIO, which
// reaches the appends as a negative result of av_write_frame.
int WinFFmpegEncoder::write_packet(void* opaque, const uint8_t* bytes, int count) {
  auto* pipe = static_cast<NutPipe::Pipe*>(opaque);
  if (count <= 0) return 0;
  if (auto failure = NutPipe::write(*pipe, bytes, static_cast<size_t>(count), g_bounds.io_ms)) {
    Loggers::view_or_default()->error("[WinFFmpegEncoder] {}", *failure);
    return AVERROR(EIO);
  }
  return count;
}

int64_t WinFFmpegEncoder::seek(void*, int64_t, int) {
  return AVERROR(ENOSYS);
}

// Takes the next timestamp even if the write then fails, while m_video_frames counts only
// successful writes. A frame dropped by append_video never gets here, so it leaves no gap in the
// timestamps.
bool WinFFmpegEncoder::write_video_packet(const uint8_t* frame) {
  const int64_t ts = static_cast<int64_t>(m_video_pts++);
  const AVRational frame_base{1, m_params.fps};
  m_packet->data = const_cast<uint8_t*>(frame);
  m_packet->size = m_params.width * m_params.height * 4;
  m_packet->stream_index = m_video->index;
  // avformat_write_header may have replaced the stream's time base, so frame numbers are converted
  // to the one now set. In a base of 1/1000, frame 30 at 60 fps would become 500.
  m_packet->pts = m_packet->dts = av_rescale_q(ts, frame_base, m_video->time_base);
  m_packet->duration = av_rescale_q(1, frame_base, m_video->time_base);
  m_packet->flags = AV_PKT_FLAG_KEY;
  // av_write_frame hands the packet straight to the muxer without queueing it, so the caller's
  // frame is needed only during this call.
  const int r = av_write_frame(m_format, m_packet);
  // The bytes are the caller's: detach them before the packet is reset.
  m_packet->data = nullptr;
  m_packet->size = 0;
  av_packet_unref(m_packet);
  if (r < 0) {
    Loggers::view_or_default()->error("[WinFFmpegEncoder] av_write_frame failed: {}", av_error_text(r));
    return false;
  }
  ++m_video_frames;
  return true;
}

bool WinFFmpegEncoder::append_video(const uint8_t* frame) {
  if (!m_format) return false;
  // At 60 fps and 33000 Hz, 35200 received sample frames stand for 64 video frames. With 60
  // written the lead is 4, so in mode 1 this frame is written twice.
  const double d = m_audio_position - static_cast<double>(m_video_frames);
  const int writes = sync_write_count(d, m_sync_mode);
  // A dropped frame is a success; false would report a failed capture.
  if (writes == 0) return true;
  if (!write_video_packet(frame)) return false;
  return writes == 1 || write_video_packet(frame);
}

bool WinFFmpegEncoder::append_audio(const uint8_t* bytes, size_t length, uint8_t) {
  if (length == 0) return true;
  if (!m_format || length > INT_MAX) return false;
  // One sample frame is two 16-bit values, 4 bytes.
  const uint64_t n = length / 4;
  // Counted before the write, since the picture follows the sound received. m_audio_written grows
  // only after a successful write and gives the timestamps.
  m_audio_received += n;
  m_audio_position = static_cast<double>(m_params.fps) * static_cast<double>(m_audio_received) /
                     static_cast<double>(m_params.arate);

  // The host-order RDRAM image holds the game's right channel first; the stream wants left first.
  m_audio_buffer.resize(length);
  uint8_t* out = m_audio_buffer.data();
  // Swaps the two values of each pair but not the bytes within a value: bytes 0 1 2 3 go out as 2
  // 3 0 1.
  for (size_t i = 0; i < n * 4; i += 4) {
    std::memcpy(out + i, bytes + i + 2, 2);
    std::memcpy(out + i + 2, bytes + i, 2);
  }
  // Copies nothing when the length is a multiple of 4.
  std::memcpy(out + n * 4, bytes + n * 4, length - n * 4);

  const AVRational sample_base{1, m_params.arate};
  m_packet->data = out;
  m_packet->size = static_cast<int>(length);
  m_packet->stream_index = m_audio->index;
  m_packet->pts = m_packet->dts =
      av_rescale_q(static_cast<int64_t>(m_audio_written), sample_base, m_audio->time_base);
  m_packet->duration = av_rescale_q(static_cast<int64_t>(n), sample_base, m_audio->time_base);
  m_packet->flags = AV_PKT_FLAG_KEY;
  const int r = av_write_frame(m_format, m_packet);
  m_packet->data = nullptr;
  m_packet->size = 0;
  av_packet_unref(m_packet);
  if (r < 0) {
    Loggers::view_or_default()->error("[WinFFmpegEncoder] av_write_frame failed: {}", av_error_text(r));
    return false;
  }
  m_audio_written += n;
  return true;
}

// Ends the stream in order: trailer, muxer buffer, pipe, child. On an encoder that never started,
// or has already stopped, it does nothing and returns true.
bool WinFFmpegEncoder::stop() {
  auto log = Loggers::view_or_default();
  if (m_format) {
    av_write_trailer(m_format);
    // The pipe's flush below can wait only for bytes that have left the muxer's buffer.
    avio_flush(m_io);
  }
  bool finished = false;
  if (m_child) {
    // What the reader has not taken yet would be lost at the disconnect: wait for it first. A reader
    // that has not taken it within the bound is stuck.
    if (!m_pipe || NutPipe::flush(*m_pipe, g_bounds.io_ms) != NutPipe::Flush::TimedOut) {
      m_pipe.reset();  // the end of the stream for ffmpeg
      finished = ChildProcess::wait(*m_child, g_bounds.exit_ms);
    }
    if (finished) {
      // Read before release drops the child. A code other than 0 is only logged and does not
      // change the result.
      const auto code = ChildProcess::exit_code(*m_child);
      if (code && *code != 0) log->warn("[WinFFmpegEncoder] ffmpeg exited with code {}.", *code);
    } else {
      log->error("[WinFFmpegEncoder] FFmpeg did not finish in time; ending it.");
    }
  }
  // Noted now because release clears m_child; the dialog then appears after the child is gone.
  const bool ended_child = m_child && !finished;
  release();
  if (ended_child)
    FrontendService::show_dialog(
        "FFmpeg did not finish in time and was ended.\nThe capture file may be incomplete.", "Capture",
        CoreMessageTone::Warning);
  return true;
}
