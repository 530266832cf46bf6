#pragma once
// The thin seam over the Video for Windows AVIFile calls that the AVI encoder makes, one member a
// call, so a test can make any of them fail. `system_api` is avifil32 on Windows; elsewhere the library
// is missing, so opening a file fails.
//
// Handles are the library's file and stream interfaces, opaque here. A member answers false or null
// on failure. Threads: as the encoder, under the capture manager's lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "frontend/capture/avi_preset.h"

struct HWND__;

namespace AviFile {

using File = void*;
using Stream = void*;

// The stream header fields the encoder sets; every other field is zero.
struct StreamInfo {
  uint32_t type = 0;  // "vids" or "auds"
  uint32_t scale = 0;
  uint32_t rate = 0;
  uint32_t initial_frames = 0;
  uint32_t suggested_buffer_size = 0;
  int32_t quality = 0;  // -1: the default
  uint32_t sample_size = 0;
};

enum class Choice { Chosen, Cancelled };

constexpr uint32_t k_keyframe = 0x10;  // AVIIF_KEYFRAME

struct Api {
  std::function<void()> init;  // AVIFileInit
  std::function<void()> exit;  // AVIFileExit
  // AVIFileOpen for writing and creating.
  std::function<File(const std::filesystem::path& path)> open;
  // AVIFileCreateStream (the current folder, which a codec may change, is kept).
  std::function<Stream(File file, const StreamInfo& info)> create_stream;
  // AVISaveOptions for the one video stream, owned by `owner`, no flags.
  std::function<Choice(Stream video, HWND__* owner, AviCompressOptions& options)> save_options;
  // AVIMakeCompressedStream.
  std::function<Stream(Stream video, const AviCompressOptions& options)> make_compressed;
  // AVIStreamSetFormat at position 0.
  std::function<bool(Stream stream, const void* format, size_t size)> set_format;
  // AVIStreamWrite of `samples` samples at `start`.
  std::function<bool(Stream stream, int64_t start, int64_t samples, const void* data, size_t size, uint32_t flags)>
      write;
  std::function<void(Stream stream)> release_stream;  // AVIStreamRelease
  std::function<void(File file)> release_file;        // AVIFileRelease
};

// The system's library.
Api system_api();

}  // namespace AviFile
