/*
 * Fills a table of callables that carry AVI writing to the Video for Windows library. File and
 * Stream handles cross it as opaque pointers and are cast back on each call. Failures come back as
 * null or false, and only a failed write is logged. Codec options pass through two converters, one
 * lending the caller's blocks to the library, the other copying the library's blocks out. A caller
 * runs init first, then opens a file, creates streams from it, and sets a stream's format before
 * writing samples.
 */
#include "frontend/capture/avi_file.h"

#include <windows.h>
#include <vfw.h>

#include <cstring>

#include "frontend/loggers.h"

namespace {

// The cast is valid only for a handle that came from the open entry below.
PAVIFILE file_of(AviFile::File f) {
  return static_cast<PAVIFILE>(f);
}
PAVISTREAM stream_of(AviFile::Stream s) {
  return static_cast<PAVISTREAM>(s);
}

// The system's record for `o`; its pointers lend `o`'s blocks for the duration of one call.
AVICOMPRESSOPTIONS to_system(const AviCompressOptions& o) {
  AVICOMPRESSOPTIONS s{};
  s.fccType = o.fcc_type;
  s.fccHandler = o.fcc_handler;
  s.dwKeyFrameEvery = o.key_frame_every;
  s.dwQuality = o.quality;
  s.dwBytesPerSecond = o.bytes_per_second;
  s.dwFlags = o.flags;
  // The record's pointers are not const, hence the cast. The length comes from the block itself
  // and not from cb_format, so pointer and length agree: an empty block gives null and 0.
  s.lpFormat = o.format.empty() ? nullptr : const_cast<uint8_t*>(o.format.data());
  s.cbFormat = static_cast<DWORD>(o.format.size());
  s.lpParms = o.parms.empty() ? nullptr : const_cast<uint8_t*>(o.parms.data());
  s.cbParms = static_cast<DWORD>(o.parms.size());
  s.dwInterleaveEvery = o.interleave_every;
  return s;
}

// Copies both blocks into vectors, so the result stays valid after the library frees its own.
AviCompressOptions from_system(const AVICOMPRESSOPTIONS& s) {
  AviCompressOptions o;
  o.fcc_type = s.fccType;
  o.fcc_handler = s.fccHandler;
  o.key_frame_every = s.dwKeyFrameEvery;
  o.quality = s.dwQuality;
  o.bytes_per_second = s.dwBytesPerSecond;
  o.flags = s.dwFlags;
  // Kept even when the record has no format pointer, so it can differ from format.size().
  o.cb_format = s.cbFormat;
  if (s.lpFormat && s.cbFormat)
    o.format.assign(static_cast<const uint8_t*>(s.lpFormat), static_cast<const uint8_t*>(s.lpFormat) + s.cbFormat);
  if (s.lpParms && s.cbParms)
    o.parms.assign(static_cast<const uint8_t*>(s.lpParms), static_cast<const uint8_t*>(s.lpParms) + s.cbParms);
  o.interleave_every = s.dwInterleaveEvery;
  return o;
}

}  // namespace

AviFile::Api AviFile::system_api() {
  Api api;
  api.init = [] { AVIFileInit(); };
  api.exit = [] { AVIFileExit(); };
  api.open = [](const std::filesystem::path& path) -> File {
    PAVIFILE f = nullptr;
    // OF_CREATE empties a file that already exists at this path.
    if (AVIFileOpenW(&f, path.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK) return nullptr;
    return f;
  };
  api.create_stream = [](File file, const StreamInfo& info) -> Stream {
    AVISTREAMINFOW si{};
    si.fccType = info.type;
    si.dwScale = info.scale;
    si.dwRate = info.rate;
    si.dwInitialFrames = info.initial_frames;
    si.dwSuggestedBufferSize = info.suggested_buffer_size;
    si.dwQuality = static_cast<DWORD>(info.quality);
    si.dwSampleSize = info.sample_size;
    // A codec loaded for the stream may change the current folder, which relative paths rely on.
    wchar_t cwd[MAX_PATH + 1] = {};
    const DWORD n = GetCurrentDirectoryW(MAX_PATH + 1, cwd);
    PAVISTREAM s = nullptr;
    const HRESULT hr = AVIFileCreateStreamW(file_of(file), &s, &si);
    // The call returns 0 on failure and the needed size when the buffer is too small, so only 1 to
    // MAX_PATH means cwd holds a whole path. The folder is put back before hr is looked at, so a
    // failed creation restores it too.
    if (n > 0 && n <= MAX_PATH) SetCurrentDirectoryW(cwd);
    return hr == AVIERR_OK ? s : nullptr;
  };
  api.save_options = [](Stream video, HWND__* owner, AviCompressOptions& options) {
    // The dialog starts from a zeroed record; what options held before is not offered to it.
    AVICOMPRESSOPTIONS s{};
    AVICOMPRESSOPTIONS* list[1] = {&s};
    PAVISTREAM streams[1] = {stream_of(video)};
    const BOOL chosen = AVISaveOptions(owner, 0, 1, streams, list);
    // Must come before the free below, which releases the blocks s points to. On cancel, options
    // keeps its earlier value.
    if (chosen) options = from_system(s);
    AVISaveOptionsFree(1, list);
    return chosen ? Choice::Chosen : Choice::Cancelled;
  };
  api.make_compressed = [](Stream video, const AviCompressOptions& options) -> Stream {
    AVICOMPRESSOPTIONS s = to_system(options);
    PAVISTREAM c = nullptr;
    if (AVIMakeCompressedStream(&c, stream_of(video), &s, nullptr) != AVIERR_OK) return nullptr;
    return c;
  };
  api.set_format = [](Stream stream, const void* format, size_t size) {
    return AVIStreamSetFormat(stream_of(stream), 0, const_cast<void*>(format), static_cast<LONG>(size)) == AVIERR_OK;
  };
  api.write = [](Stream stream, int64_t start, int64_t samples, const void* data, size_t size, uint32_t flags) {
    PAVISTREAM s = stream_of(stream);
    HRESULT hr = AVIStreamWrite(s, static_cast<LONG>(start), static_cast<LONG>(samples), const_cast<void*>(data),
                                static_cast<LONG>(size), flags, nullptr, nullptr);
    // Wine's library counts a stream of fixed-size samples in blocks written, not in samples, and
    // accepts a write only at its own end: append there.
    if (hr == AVIERR_UNSUPPORTED) {
      // If the caller asks for start 2000 and the library reports an end of 2, the retry writes at
      // 2. When both are equal the retry would repeat the same call, so the first error stands.
      const LONG end = AVIStreamLength(s);
      if (end != start)
        hr = AVIStreamWrite(s, end, static_cast<LONG>(samples), const_cast<void*>(data), static_cast<LONG>(size),
                            flags, nullptr, nullptr);
    }
    // Reports the result of the last attempt, but the position the caller asked for.
    if (hr != AVIERR_OK)
      Loggers::view_or_default()->error("[AVIEncoder] AVIStreamWrite of {} samples at {} failed ({:#010x}).", samples,
                                        start, static_cast<uint32_t>(hr));
    return hr == AVIERR_OK;
  };
  api.release_stream = [](Stream stream) { AVIStreamRelease(stream_of(stream)); };
  api.release_file = [](File file) { AVIFileRelease(file_of(file)); };
  return api;
}
