/*
 * Assembles a whole PNG in memory before touching the disk: pixels are repacked as unfiltered
 * scanlines, compressed into one zlib stream, and framed with the header into chunks. A refused
 * size or a failed compression therefore returns false and leaves an existing file as it was.
 */
#include "tests/views/support/png_writer.h"

#include <libdeflate.h>

#include <fstream>
#include <string>

namespace view_host {

namespace {

void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone while the CRC also covers the type, hence the joined body.
// `type` must supply four characters.
void chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out += body;
  put32(out, libdeflate_crc32(0, body.data(), body.size()));
}

}  // namespace

bool write_png(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& bgra) {
  if (width <= 0 || height <= 0 || bgra.size() < static_cast<size_t>(width) * height * 4) return false;
  std::string raw;
  // One filter byte per row, then three bytes per pixel: a 2 x 1 image takes 7.
  raw.reserve(static_cast<size_t>(height) * (1 + width * 3));
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // filter: none
    const uint8_t* row = bgra.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      raw.push_back(static_cast<char>(row[x * 4 + 2]));
      raw.push_back(static_cast<char>(row[x * 4 + 1]));
      raw.push_back(static_cast<char>(row[x * 4 + 0]));
    }
  }
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
  if (compressor == nullptr) return false;
  std::string packed(libdeflate_zlib_compress_bound(compressor, raw.size()), '\0');
  packed.resize(libdeflate_zlib_compress(compressor, raw.data(), raw.size(), packed.data(), packed.size()));
  libdeflate_free_compressor(compressor);
  // libdeflate reports failure as a size of 0, which the resize above turns into an empty string.
  if (packed.empty()) return false;

  std::string header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter choice, no interlace

  std::string png("\x89PNG\r\n\x1a\n", 8);
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(png.data(), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(file);
}

}  // namespace view_host
