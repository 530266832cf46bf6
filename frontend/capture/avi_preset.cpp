/*
 * Converts codec options to a fixed record plus parameter block and back, and keeps them in a
 * file. Saving encodes, writes a temporary and renames it over the preset; loading reads the whole
 * file and lets decode judge the bytes. Both directions share the same byte offsets, so a change
 * to one needs the same change in the other. The only shared state is the test path, guarded by
 * its mutex.
 */
#include "frontend/capture/avi_preset.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "frontend/app_path.h"
#include "frontend/loggers.h"

namespace {

std::mutex g_path_mutex;
std::filesystem::path g_test_path;

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* at) {
  // Each byte is widened before its shift; as a promoted signed int, a top byte of 128 or more
  // would not fit when shifted by 24.
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

std::FILE* open_file(const std::filesystem::path& file, const char* mode) {
#ifdef _WIN32
  // Widening character by character is enough because mode strings are plain ASCII.
  const std::wstring wmode(mode, mode + std::strlen(mode));
  return _wfopen(file.c_str(), wmode.c_str());
#else
  return std::fopen(file.c_str(), mode);
#endif
}

}  // namespace

namespace AviPreset {

std::vector<uint8_t> encode(const AviCompressOptions& o) {
  // The zero fill supplies the bytes not written below: 24 to 31 and 36 to 47.
  std::vector<uint8_t> b(k_record_size + o.parms.size(), 0);
  put32(&b[0], o.fcc_type);
  put32(&b[4], o.fcc_handler);
  put32(&b[8], o.key_frame_every);
  put32(&b[12], o.quality);
  put32(&b[16], o.bytes_per_second);
  put32(&b[20], o.flags);
  put32(&b[32], o.cb_format);
  put32(&b[48], static_cast<uint32_t>(o.parms.size()));
  put32(&b[52], o.interleave_every);
  // With no parameters, b ends at the record and indexing k_record_size would be out of range.
  if (!o.parms.empty()) std::memcpy(&b[k_record_size], o.parms.data(), o.parms.size());
  return b;
}

std::optional<AviCompressOptions> decode(const uint8_t* bytes, size_t size) {
  if (size < k_record_size) return std::nullopt;
  AviCompressOptions o;
  o.fcc_type = get32(bytes);
  o.fcc_handler = get32(bytes + 4);
  o.key_frame_every = get32(bytes + 8);
  o.quality = get32(bytes + 12);
  o.bytes_per_second = get32(bytes + 16);
  o.flags = get32(bytes + 20);
  // The file's pointers are addresses of the process that wrote it: the format is not in the file.
  o.cb_format = 0;
  const uint32_t cb_parms = get32(bytes + 48);
  o.interleave_every = get32(bytes + 52);
  // The subtraction cannot wrap, since shorter input was refused above. A 60-byte input claiming 8
  // parameter bytes has room for 4, so parms stays empty while the other fields are still
  // returned.
  if (cb_parms > 0 && cb_parms <= size - k_record_size)
    o.parms.assign(bytes + k_record_size, bytes + k_record_size + cb_parms);
  return o;
}

std::filesystem::path path() {
  {
    std::lock_guard lock(g_path_mutex);
    if (!g_test_path.empty()) return g_test_path;
  }
  // Not the current folder: it is the program's folder only while keep_default_working_directory is off.
  try {
    return get_app_path().parent_path() / "avi.cfg";
  } catch (const std::system_error&) {
    return "avi.cfg";  // the system cannot tell where the program is: the current folder, as before
  }
}

void set_path_for_tests(const std::filesystem::path& file) {
  std::lock_guard lock(g_path_mutex);
  g_test_path = file;
}

bool save(const std::filesystem::path& file, const AviCompressOptions& options) {
  auto log = Loggers::view_or_default();
  constexpr const char* k_fn = "save_options";
  std::filesystem::path temp = file;
  temp += ".tmp";
  std::error_code ec;
  std::unique_ptr<std::FILE, FileCloser> f(open_file(temp, "wb"));
  if (!f) {
    log->error("[AVIEncoder] {} fopen() failed", k_fn);
    return false;
  }
  const std::vector<uint8_t> bytes = encode(options);
  // Record and parameters are written separately so the log can tell which one failed.
  const bool record_ok = std::fwrite(bytes.data(), 1, k_record_size, f.get()) == k_record_size;
  const size_t rest = bytes.size() - k_record_size;
  const bool parms_ok = record_ok && (rest == 0 || std::fwrite(bytes.data() + k_record_size, 1, rest, f.get()) == rest);
  // Buffered bytes may reach the disk only here, so the close result counts as part of the write.
  // release() keeps the deleter from closing the file a second time.
  const bool closed_ok = std::fclose(f.release()) == 0;
  if (!record_ok || (parms_ok && !closed_ok)) {
    log->error("[AVIEncoder] {} fwrite(m_avi_options) failed", k_fn);
  } else if (!parms_ok) {
    log->error("[AVIEncoder] {} fwrite(m_avi_options->lpParms) failed", k_fn);
  } else {
    // Replaces an existing preset in one step, and only after the temporary is complete and
    // closed.
    std::filesystem::rename(temp, file, ec);
    if (!ec) return true;
    log->error("[AVIEncoder] {} rename() failed: {}", k_fn, ec.message());
  }
  // Reached by each failure after the open; ec is reused, so the rename error had to be logged
  // first.
  std::filesystem::remove(temp, ec);
  return false;
}

std::optional<AviCompressOptions> load(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, FileCloser> f(open_file(file, "rb"));
  if (!f) return std::nullopt;
  if (std::fseek(f.get(), 0, SEEK_END) != 0) return std::nullopt;
  const long size = std::ftell(f.get());
  // The comparison is signed so that ftell's -1 on failure is refused too, instead of turning into
  // a huge size.
  if (size < static_cast<long>(k_record_size) || std::fseek(f.get(), 0, SEEK_SET) != 0) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f.get());
  // Passes the count actually read, so a short read is judged by decode's own length checks.
  return decode(bytes.data(), got);
}

}  // namespace AviPreset
