#pragma once
// The codec choice of an AVI capture (the fields of the system's compression-options record) and its
// preset file "avi.cfg" in the program's folder: the 56-byte record as it lies in memory on 64-bit
// Windows, little-endian, then the codec's parameter block.
//
//   0 fccType   4 fccHandler   8 dwKeyFrameEvery   12 dwQuality   16 dwBytesPerSecond   20 dwFlags
//   24 lpFormat (8, no meaning in the file)   32 cbFormat   36 gap   40 lpParms (8, no meaning)
//   48 cbParms   52 dwInterleaveEvery   56 cbParms bytes of parameters
//
// Threads: plain functions; the encoder calls them under the capture manager's lock.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

struct AviCompressOptions {
  uint32_t fcc_type = 0;
  uint32_t fcc_handler = 0;  // 0 or "DIB ": uncompressed
  uint32_t key_frame_every = 0;
  uint32_t quality = 0;
  uint32_t bytes_per_second = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> format;  // the stream format the dialog chose (never in the file)
  uint32_t cb_format = 0;       // its length as the dialog gave it; 0 once read from a file
  std::vector<uint8_t> parms;   // the codec's parameter block
  uint32_t interleave_every = 0;

  bool operator==(const AviCompressOptions&) const = default;
};

namespace AviPreset {

constexpr size_t k_record_size = 56;

// The four-character code of a text of four characters.
constexpr uint32_t fourcc(const char (&c)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) | static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}

// The file's bytes for `options`: the record (both pointer fields 0) and the parameter block.
std::vector<uint8_t> encode(const AviCompressOptions& options);

// The options a file's bytes hold; none when they are shorter than the record. The pointer fields are
// ignored and no format comes back (cbFormat 0); the parameter block is taken only when the file holds
// all cbParms bytes of it, else there is none.
std::optional<AviCompressOptions> decode(const uint8_t* bytes, size_t size);

// "avi.cfg" in the program's folder, unless a test chose another file.
std::filesystem::path path();
// For tests: the file `path` answers from now on; an empty path restores the default.
void set_path_for_tests(const std::filesystem::path& file);

// Writes the preset beside the file (a temporary of the same folder) and then puts it in place, so a
// failing write keeps the earlier preset. Failures are logged ("[AVIEncoder] save_options fopen()
// failed", "... fwrite(m_avi_options) failed", "... fwrite(m_avi_options->lpParms) failed").
bool save(const std::filesystem::path& file, const AviCompressOptions& options);

// The options in the file; none when it cannot be opened or is shorter than the record (not logged).
std::optional<AviCompressOptions> load(const std::filesystem::path& file);

}  // namespace AviPreset
