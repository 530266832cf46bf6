// ROM loading: decompression, byte-order normalisation, header copy, hash, video system, cache.
#include "core/rom.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include <libdeflate.h>
#include <lz4frame.h>

#include "core/core_state.h"
#include "core/md5.h"

uint8_t* rom = nullptr;
uint64_t rom_size = 0;
uint64_t rom_buffer_size = 0;
uint8_t rom_header_copy[rom_header_copy_size];
char rom_md5_text[33];
CoreSystemType rom_system_type = CoreSystemType::NTSC;

namespace {

// Files larger than this are not read at all: no cartridge image comes near it, and reading one
// whole would only exhaust memory.
constexpr uint64_t max_rom_file_size = 512u << 20;
constexpr size_t rom_initial_capacity = 8'000'000;

std::unique_ptr<uint8_t[]> rom_storage;

struct CacheEntry {
  std::vector<uint8_t> image;  // host-order words, rom_size rounded up to 4
  uint64_t size;
  uint8_t header[rom_header_copy_size];
  char md5[33];
  CoreSystemType system;
};
// Keyed by the path's native string, so paths are compared exactly, character for character.
std::map<std::filesystem::path::string_type, CacheEntry> rom_cache;

std::vector<uint8_t> read_rom_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  if (!f) return {};
  const std::streamoff end = f.tellg();
  if (end <= 0 || uint64_t(end) > max_rom_file_size) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(end));
  f.seekg(0);
  if (!f.read(reinterpret_cast<char*>(bytes.data()), end)) return {};
  return bytes;
}

void swap_halfwords(uint8_t* p, size_t size) {
  for (size_t i = 0; i + 1 < size; i += 2) std::swap(p[i], p[i + 1]);
}

void reverse_words(uint8_t* p, size_t size) {
  for (size_t i = 0; i + 3 < size; i += 4) {
    std::swap(p[i], p[i + 3]);
    std::swap(p[i + 1], p[i + 2]);
  }
}

bool is_pal_letter(uint8_t c) {
  switch (c) {
    case 'D': case 'F': case 'I': case 'P': case 'S': case 'U': case 'X': case 'Y':
      return true;
    default:
      return false;
  }
}

bool is_ntsc_letter(uint8_t c) { return c == '7' || c == 'A' || c == 'E' || c == 'J'; }

// The previous image's buffer is kept (not freed) until the next load knows its size: a load of an
// image of the same buffer size, as every reset is, reuses it, so a pointer a reader took from the
// context before the reset still points at the ROM.
std::unique_ptr<uint8_t[]> spare_storage;
uint64_t spare_size = 0;

void free_rom() {
  if (rom_storage) {
    spare_storage = std::move(rom_storage);
    spare_size = rom_buffer_size;
  }
  rom = nullptr;
  rom_size = 0;
  rom_buffer_size = 0;
  g_ctx.rom = nullptr;
}

// The buffer for an image of `size` bytes: the padded image, or the SD-card cartridge's 64 MiB.
void allocate_rom(uint64_t size) {
  const uint64_t padded = (size + 3) & ~uint64_t(3);
  const bool summercart = g_core && g_core->config && core_cfg().use_summercart && size <= rom_summercart_buffer_size;
  rom_buffer_size = summercart ? rom_summercart_buffer_size : padded;
  if (spare_storage && spare_size == rom_buffer_size) {
    rom_storage = std::move(spare_storage);
    std::memset(rom_storage.get(), 0, rom_buffer_size);
  } else {
    spare_storage.reset();
    rom_storage.reset(new uint8_t[rom_buffer_size]());
  }
  spare_size = 0;
  rom = rom_storage.get();
  rom_size = size;
  g_ctx.rom = reinterpret_cast<uint32_t*>(rom);
}

void log_warn_line(std::string_view line) {
  if (g_core) g_core->log_warn(line);
}

}  // namespace

std::vector<uint8_t> auto_decompress(const std::vector<uint8_t>& input, size_t initial_capacity, size_t max_size) {
  const size_t start = std::clamp<size_t>(initial_capacity, 1, std::max<size_t>(max_size, 1));

  if (input.size() > 7 && input[0] == 0x04 && input[1] == 0x22 && input[2] == 0x4D && input[3] == 0x18) {
    LZ4F_dctx* dctx = nullptr;
    if (LZ4F_isError(LZ4F_createDecompressionContext(&dctx, LZ4F_VERSION))) return {};
    std::vector<uint8_t> out(start);
    size_t produced = 0, consumed = 0;
    bool ok = false;
    for (;;) {
      if (produced == out.size()) {
        if (out.size() >= max_size) break;  // over the cap
        out.resize(std::min(out.size() * 2, max_size));
      }
      size_t dst = out.size() - produced, src = input.size() - consumed;
      const size_t r = LZ4F_decompress(dctx, out.data() + produced, &dst, input.data() + consumed, &src, nullptr);
      if (LZ4F_isError(r)) break;
      produced += dst;
      consumed += src;
      if (r == 0) {
        ok = true;
        break;
      }
      // Input used up before the frame ended, or a call that made no progress: truncated frame.
      if (consumed == input.size() && produced < out.size()) break;
      if (dst == 0 && src == 0 && produced < out.size()) break;
    }
    LZ4F_freeDecompressionContext(dctx);
    if (!ok) return {};
    out.resize(produced);
    return out;
  }

  if (input.size() > 7 && input[0] == 0x1F && input[1] == 0x8B) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (!d) return {};
    // The gzip trailer holds the size modulo 2^32: a good first guess when it is within the cap.
    const size_t isize = size_t(input[input.size() - 4]) | size_t(input[input.size() - 3]) << 8 |
                         size_t(input[input.size() - 2]) << 16 | size_t(input[input.size() - 1]) << 24;
    size_t capacity = (isize > start && isize <= max_size) ? isize : start;
    std::vector<uint8_t> out;
    bool ok = false;
    for (;;) {
      out.resize(capacity);
      size_t actual = 0;
      const libdeflate_result r =
          libdeflate_gzip_decompress(d, input.data(), input.size(), out.data(), out.size(), &actual);
      if (r == LIBDEFLATE_SUCCESS) {
        out.resize(actual);
        ok = true;
        break;
      }
      if ((r != LIBDEFLATE_SHORT_OUTPUT && r != LIBDEFLATE_INSUFFICIENT_SPACE) || capacity >= max_size) break;
      capacity = std::min(capacity * 2, max_size);
    }
    libdeflate_free_decompressor(d);
    if (!ok) return {};
    return out;
  }

  return input;
}

bool rom_load(const std::filesystem::path& path) {
  // The machine reads the image without a lock; a load while a run is launched would pull it from
  // under the emulation thread. The ROM start closes any running ROM before it loads.
  if (emu_launched.load()) {
    core_log_error("[Core] rom_load refused: a ROM is running");
    return false;
  }
  free_rom();

  if (auto it = rom_cache.find(path.native()); it != rom_cache.end()) {
    core_log_info("[Core] Loading cached ROM...");
    const CacheEntry& e = it->second;
    allocate_rom(e.size);
    std::memcpy(rom, e.image.data(), e.image.size());
    std::memcpy(rom_header_copy, e.header, sizeof rom_header_copy);
    std::memcpy(rom_md5_text, e.md5, sizeof rom_md5_text);
    rom_system_type = e.system;
    return true;
  }

  std::vector<uint8_t> bytes = auto_decompress(read_rom_file(path), rom_initial_capacity);
  if (bytes.empty()) return false;

  // Anything shorter than the header and boot code is not a ROM: the header copy and the boot-code
  // copy read 4096 bytes.
  const uint8_t b0 = bytes[0];
  const bool v64 = b0 == 0x37, n64 = b0 == 0x40;
  const bool z64 = b0 == 0x80 && bytes.size() >= 4 && bytes[1] == 0x37 && bytes[2] == 0x12 && bytes[3] == 0x40;
  if (bytes.size() < rom_header_copy_size || !(v64 || n64 || z64)) {
    core_log_warn("wrong file format!");
    return false;
  }

  const uint64_t size = bytes.size();
  allocate_rom(size);
  std::memcpy(rom, bytes.data(), bytes.size());
  bytes = {};
  // The byte order is normalised over the file's whole units; the buffer is padded with zeros to
  // whole words, so the swap to host order and every word reader stay inside it.
  const size_t padded = size_t((size + 3) & ~uint64_t(3));
  if (v64) swap_halfwords(rom, size_t(size));
  if (n64) reverse_words(rom, size_t(size));
  if (!(rom[0] == 0x80 && rom[1] == 0x37 && rom[2] == 0x12 && rom[3] == 0x40)) {
    core_log_warn("wrong file format!");
    free_rom();
    return false;
  }
  core_log_info("rom loaded succesfully");

  std::memcpy(rom_header_copy, rom, rom_header_copy_size);
  CoreROMHeader* h = rom_header();
  h->reserved_1[0] = h->reserved_1[1] = 0;
  h->reserved_2 = 0;
  for (int i = 0; i < 19; ++i) {
    if (h->name[i] == ' ' && h->name[i + 1] == ' ') {
      std::memset(h->name + i, 0, size_t(20 - i));
      break;
    }
  }

  md5_context md5;
  md5_init(&md5);
  for (uint64_t off = 0; off < size;) {
    const int32_t n = int32_t(std::min<uint64_t>(size - off, 1u << 30));
    md5_update(&md5, rom + off, n);
    off += uint64_t(n);
  }
  uint8_t digest[16];
  md5_final(&md5, digest);
  for (int i = 0; i < 16; ++i) fmt::format_to_n(rom_md5_text + i * 2, 3, "{:02X}", digest[i]);
  rom_md5_text[32] = 0;

  reverse_words(rom, padded);

  const uint16_t code = h->country_code;
  const uint8_t letter = uint8_t(code & 0xFF);
  if (is_pal_letter(letter)) {
    rom_system_type = CoreSystemType::PAL;
  } else if (is_ntsc_letter(letter)) {
    rom_system_type = CoreSystemType::NTSC;
  } else {
    log_warn_line(fmt::format("Unknown ccode: {:#06x}. Assuming PAL.", code));
    rom_system_type = CoreSystemType::PAL;
  }

  const int32_t cache_size = core_cfg().rom_cache_size;
  if (int64_t(rom_cache.size()) < int64_t(cache_size)) {
    core_log_info("[Core] Putting ROM in cache... ({}/{} full)\n", rom_cache.size(), cache_size);
    CacheEntry& e = rom_cache[path.native()];
    e.image.assign(rom, rom + padded);
    e.size = size;
    std::memcpy(e.header, rom_header_copy, sizeof e.header);
    std::memcpy(e.md5, rom_md5_text, sizeof e.md5);
    e.system = rom_system_type;
  }
  return true;
}

void rom_cache_clear() { rom_cache.clear(); }

void vr_byteswap_header(uint8_t* header) {
  if (header[0] == 0x37) swap_halfwords(header, 64);
  if (header[0] == 0x40) reverse_words(header, 64);
}

CoreROMHeader* vr_get_rom_header() { return rom_header(); }

uint32_t vr_get_vis_per_second(uint16_t country_code) { return is_pal_letter(uint8_t(country_code & 0xFF)) ? 50 : 60; }

std::string vr_country_code_to_country_name(uint16_t country_code) {
  const uint8_t c = uint8_t(country_code & 0xFF);
  switch (c) {
    case 0x00: return "Demo";
    case 0x20: case 0x21: case 0x38: case 0x70: return "Europe";
    case '7': return "Beta";
    case 'A': return "USA/Japan";
    case 'D': return "Germany";
    case 'E': return "USA";
    case 'F': return "France";
    case 'I': return "Italy";
    case 'J': return "Japan";
    case 'P': return "Europe";
    case 'S': return "Spain";
    case 'U': return "Australia";
    case 'X': return "Europe";
    case 'Y': return "Australia";
    default: return fmt::format("Unknown ({})", c);
  }
}

std::string rom_safe_file_name(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (const char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    // Only printable ASCII survives: separators, the characters Windows reserves, control bytes and
    // bytes of other encodings (which the host would reinterpret) all become '_'.
    const bool reserved = std::strchr("<>:\"/\\|?*", ch) != nullptr;
    out.push_back(c < 0x20 || c >= 0x7F || reserved ? '_' : ch);
  }
  // Windows drops trailing dots, and a name of dots alone would name a folder.
  for (size_t i = out.size(); i > 0 && out[i - 1] == '.'; --i) out[i - 1] = '_';
  std::string upper;
  for (char ch : out) upper.push_back(char(std::toupper(static_cast<unsigned char>(ch))));
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5",
                                        "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4",
                                        "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  const std::string stem = upper.substr(0, upper.find('.'));
  for (const char* d : devices) {
    if (stem == d) {
      out = out.substr(0, stem.size()) + "_" + out.substr(stem.size());
      break;
    }
  }
  return out;
}

bool rom_name_is_plain_ascii(const uint8_t* name) {
  for (size_t i = 0; i < 20 && name[i] != 0; ++i)
    if (name[i] < 0x20 || name[i] >= 0x7F) return false;
  return true;
}

std::string rom_file_name_stem(std::string_view text, const uint8_t* name) {
  if (rom_name_is_plain_ascii(name)) return std::string(text);
  // FNV-1a over all 20 bytes, folded to 32 bits: short, and the same on every target and code page.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < 20; ++i) hash = (hash ^ name[i]) * 0x100000001b3ull;
  return fmt::format("{}-{:08x}", text, static_cast<uint32_t>(hash ^ (hash >> 32)));
}

namespace {

// The files of a folder that had their start from a file under an old name, one name (UTF-8) a line,
// so that each is copied once: a file the user deletes later must not come back from the old one at
// the next start. Slot paths are made on workers, save paths on the emulation thread.
constexpr const char* k_copied_list = "copied-from-old-names.txt";
std::mutex copied_list_mutex;

std::string file_name_text(const std::filesystem::path& path) {
  const std::u8string s = path.filename().u8string();
  return std::string(s.begin(), s.end());
}

bool copied_before(const std::filesystem::path& list, const std::string& name) {
  std::ifstream in(list, std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    if (line == name) return true;
  return false;
}

void remember_copy(const std::filesystem::path& list, const std::string& name) {
  std::ofstream(list, std::ios::binary | std::ios::app) << name << '\n';
}

}  // namespace

bool rom_adopt_file_under_old_name(const std::filesystem::path& path, const std::filesystem::path& old_path) {
  std::error_code ec;
  if (path == old_path || !std::filesystem::is_regular_file(old_path, ec)) return false;
  std::lock_guard lock(copied_list_mutex);
  const std::filesystem::path list = path.parent_path() / k_copied_list;
  const std::string name = file_name_text(path);
  if (copied_before(list, name)) return false;
  // A file that exists already (copied by a version that kept no list, or made before the old one
  // appeared) is this ROM's own: noted, so that the old one never replaces it once it is deleted.
  if (std::filesystem::exists(path, ec)) {
    remember_copy(list, name);
    return false;
  }
  // Copied, not renamed: the old name may also be another ROM's (the reason for the new one), and
  // what the user keeps under it stays as it was.
  const bool copied =
      std::filesystem::copy_file(old_path, path, std::filesystem::copy_options::skip_existing, ec) && !ec;
  if (copied) remember_copy(list, name);
  return copied;
}
