// PNG output through stb's image writer (header-only; this unit holds its implementation).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "tools/headless/headless_host.h"

namespace headless {

bool write_png(const std::filesystem::path& path, const Frame& frame) {
  // vi_frame() returns an empty frame when nothing is shown; no file is made for it.
  if (frame.width == 0 || frame.height == 0) return false;
  std::vector<uint8_t> out;
  // The lambda captures nothing, so it converts to the plain function pointer stb takes; the
  // vector travels through `context`.
  const auto sink = [](void* context, void* data, int size) {
    auto* v = static_cast<std::vector<uint8_t>*>(context);
    v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  // Four channels with no row padding: a 320-pixel row is 1280 bytes. rgba must hold width *
  // height * 4 bytes.
  if (!stbi_write_png_to_func(sink, &out, int(frame.width), int(frame.height), 4, frame.rgba.data(),
                              int(frame.width * 4))) {
    return false;
  }
  // Reached only after encoding succeeds.
  return write_file(path, out);
}

}  // namespace headless
