#include "frontend/capture/avi_file.h"

// Video for Windows exists on Windows only: here no file opens, so every start fails at its first step.
AviFile::Api AviFile::system_api() {
  Api api;
  api.init = [] {};
  api.exit = [] {};
  api.open = [](const std::filesystem::path&) -> File { return nullptr; };
  api.create_stream = [](File, const StreamInfo&) -> Stream { return nullptr; };
  api.save_options = [](Stream, HWND__*, AviCompressOptions&) { return Choice::Cancelled; };
  api.make_compressed = [](Stream, const AviCompressOptions&) -> Stream { return nullptr; };
  api.set_format = [](Stream, const void*, size_t) { return false; };
  api.write = [](Stream, int64_t, int64_t, const void*, size_t, uint32_t) { return false; };
  api.release_stream = [](Stream) {};
  api.release_file = [](File) {};
  return api;
}
