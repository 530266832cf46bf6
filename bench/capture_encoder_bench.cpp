// Speed of the ffmpeg capture encoder: 640 x 480 frames at 60 fps with 32 kHz audio runs between
// them, into the project's ffmpeg reading the channel with "-c copy -f null". Beside it, bare NUT
// writers over the same channel and the same ffmpeg: FFmpeg's muxer writing straight into the
// channel through a 64 KiB buffer (one write per 64 KiB) and through a buffer holding a whole packet
// (one write per packet). Each figure is the frames per second from the first append until ffmpeg
// has ended, and its factor over real time; the writers take turns for several rounds and the
// median and best of each are printed at the end (a loaded machine spreads single figures widely).
//
// Usage: capture_encoder_bench [frames] [rounds]   (default 600 frames, 3 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "config/config.h"
#include "frontend/capture/child_process.h"
#include "frontend/capture/ffmpeg_command.h"
#include "frontend/capture/ffmpeg_encoder.h"
#include "frontend/capture/nut_pipe.h"

namespace {

constexpr int k_width = 640, k_height = 480, k_fps = 60, k_rate = 32000;
constexpr char k_options[] = "-v error -c copy -f null";
using Clock = std::chrono::steady_clock;

struct Media {
  std::vector<std::vector<uint8_t>> frames;  // a few distinct pictures, used in turn
  std::vector<uint8_t> audio;                // one run of 534 sample frames
};

Media make_media() {
  Media m;
  for (int f = 0; f < 4; ++f) {
    std::vector<uint8_t> frame(static_cast<size_t>(k_width) * k_height * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 13 + f * 71);
    m.frames.push_back(std::move(frame));
  }
  m.audio.resize(534 * 4);
  for (size_t i = 0; i < m.audio.size(); ++i) m.audio[i] = static_cast<uint8_t>(i * 3);
  return m;
}

// The audio run that brings the sound to the end of frame i: 533 or 534 sample frames.
size_t audio_frames_for(int i) {
  return static_cast<size_t>(k_rate) * (i + 1) / k_fps - static_cast<size_t>(k_rate) * i / k_fps;
}

double report(const char* name, int frames, double seconds) {
  const double fps = frames / seconds;
  std::printf("%-44s %8.1f frames/s  %5.2fx real time\n", name, fps, fps / k_fps);
  return fps;
}

double run_encoder(const Media& m, int frames, const std::filesystem::path& out) {
  g_config.ffmpeg_options = k_options;
  g_config.synchronization_mode = 1;
  WinFFmpegEncoder enc;
  if (auto error = enc.start({out, k_width, k_height, k_fps, k_rate, false})) {
    std::fprintf(stderr, "start failed: %s\n", error->c_str());
    std::exit(1);
  }
  const auto t0 = Clock::now();
  for (int i = 0; i < frames; ++i) {
    if (!enc.append_audio(m.audio.data(), audio_frames_for(i) * 4, 16) ||
        !enc.append_video(m.frames[i % m.frames.size()].data())) {
      std::fprintf(stderr, "append failed at frame %d\n", i);
      std::exit(1);
    }
  }
  enc.stop();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

int write_to_pipe(void* opaque, const uint8_t* bytes, int count) {
  return NutPipe::write(*static_cast<NutPipe::Pipe*>(opaque), bytes, static_cast<size_t>(count), 60000)
             ? AVERROR(EIO)
             : count;
}

// FFmpeg's NUT muxer over the channel with nothing of the encoder around it.
double run_bare(const Media& m, int frames, const std::filesystem::path& out, int buffer_size) {
  uint32_t error = 0;
  auto pipe = NutPipe::create(error);
  const auto o = out.u8string();
  const std::string line = FFmpegCommand::build(g_config.ffmpeg_path, NutPipe::input_name(*pipe), k_options,
                                                std::string(o.begin(), o.end()));
  auto child = ChildProcess::spawn(g_config.ffmpeg_path, line, error);
  if (!child || NutPipe::wait_for_reader(*pipe, *child, 10000) != NutPipe::Connect::Connected) {
    std::fprintf(stderr, "bare writer: ffmpeg did not start\n");
    std::exit(1);
  }
  AVFormatContext* fmt = nullptr;
  avformat_alloc_output_context2(&fmt, nullptr, "nut", nullptr);
  AVStream* v = avformat_new_stream(fmt, nullptr);
  v->time_base = {1, k_fps};
  v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  v->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
  v->codecpar->format = AV_PIX_FMT_BGRA;
  v->codecpar->codec_tag = avcodec_pix_fmt_to_codec_tag(AV_PIX_FMT_BGRA);
  v->codecpar->width = k_width;
  v->codecpar->height = k_height;
  AVStream* a = avformat_new_stream(fmt, nullptr);
  a->time_base = {1, k_rate};
  a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  a->codecpar->format = AV_SAMPLE_FMT_S16;
  a->codecpar->sample_rate = k_rate;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  av_channel_layout_copy(&a->codecpar->ch_layout, &stereo);
  auto* buffer = static_cast<uint8_t*>(av_malloc(buffer_size));
  AVIOContext* io = avio_alloc_context(buffer, buffer_size, 1, pipe.get(), nullptr, &write_to_pipe, nullptr);
  io->seekable = 0;
  fmt->pb = io;
  if (avformat_write_header(fmt, nullptr) < 0) std::exit(1);

  const auto t0 = Clock::now();
  AVPacket* pkt = av_packet_alloc();
  pkt->flags = AV_PKT_FLAG_KEY;  // as the encoder marks them: every raw frame and run is a key frame
  int64_t audio_pts = 0;
  for (int i = 0; i < frames; ++i) {
    const size_t n = audio_frames_for(i);
    pkt->data = const_cast<uint8_t*>(m.audio.data());
    pkt->size = static_cast<int>(n * 4);
    pkt->stream_index = 1;
    pkt->pts = pkt->dts = av_rescale_q(audio_pts, {1, k_rate}, a->time_base);
    pkt->duration = av_rescale_q(static_cast<int64_t>(n), {1, k_rate}, a->time_base);
    audio_pts += static_cast<int64_t>(n);
    if (av_write_frame(fmt, pkt) < 0) std::exit(1);
    pkt->data = const_cast<uint8_t*>(m.frames[i % m.frames.size()].data());
    pkt->size = k_width * k_height * 4;
    pkt->stream_index = 0;
    pkt->pts = pkt->dts = av_rescale_q(i, {1, k_fps}, v->time_base);
    pkt->duration = av_rescale_q(1, {1, k_fps}, v->time_base);
    if (av_write_frame(fmt, pkt) < 0) std::exit(1);
  }
  pkt->data = nullptr;
  pkt->size = 0;
  av_packet_free(&pkt);
  av_write_trailer(fmt);
  avio_flush(io);
  NutPipe::flush(*pipe, 60000);
  pipe.reset();
  ChildProcess::wait(*child, 60000);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  av_freep(&io->buffer);
  avio_context_free(&io);
  avformat_free_context(fmt);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  g_config.ffmpeg_path = std::filesystem::path(CAPTURE_FFMPEG).make_preferred().string();
  const auto dir = std::filesystem::temp_directory_path() / "quillon-capture-bench";
  std::filesystem::create_directories(dir);
  const auto out = dir / "bench.mp4";
  const Media media = make_media();
  std::printf("%d frames of %d x %d at %d fps, %d Hz audio, ffmpeg %s\n", frames, k_width, k_height, k_fps,
              k_rate, k_options);
  const char* names[3] = {"WinFFmpegEncoder", "bare NUT writer, 64 KiB writes",
                          "bare NUT writer, one write a packet"};
  std::vector<double> fps[3];
  for (int round = 0; round < rounds; ++round) {
    fps[0].push_back(report(names[0], frames, run_encoder(media, frames, out)));
    fps[1].push_back(report(names[1], frames, run_bare(media, frames, out, 65536)));
    fps[2].push_back(report(names[2], frames, run_bare(media, frames, out, k_width * k_height * 4 + 65536)));
  }
  std::printf("median and best of %d rounds:\n", rounds);
  for (int i = 0; i < 3; ++i) {
    std::sort(fps[i].begin(), fps[i].end());
    std::printf("%-44s %8.1f frames/s  %8.1f frames/s  (%.2fx real time)\n", names[i],
                fps[i][fps[i].size() / 2], fps[i].back(), fps[i][fps[i].size() / 2] / k_fps);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
