// libFuzzer target for the ROM image loader: the input is a whole ROM file (any byte order, or
// gzip / LZ4-frame compressed). It is loaded from a file as the program loads it; an image that
// loads must be a native-order image of the file's size with a cut, terminated internal name, and
// the file in each of the other two byte orders must load to the same image and hash. The
// decompressor alone runs under a small cap, which it must keep, and any file's first 64 bytes go
// through the header normalisation the ROM browser uses.
//
// -write_seeds=DIR writes images in the three byte orders and both compressed forms to DIR and exits.
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/core_state.h"
#include "core/rom.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

Config config;
CoreParams params;

struct Loaded {
  std::vector<uint8_t> image;
  uint64_t size = 0;
  std::string md5;
  CoreSystemType system = CoreSystemType::NTSC;
};

bool load(const uint8_t* data, size_t size, Loaded& out) {
  const auto path = fuzz::scratch_path("input.z64");
  fuzz::write_file(path, data, size);
  if (!rom_load(path)) {
    if (rom != nullptr || rom_size != 0) fuzz::fail("a refused ROM left an image behind");
    return false;
  }
  if (rom_buffer_size % 4 != 0 || rom_buffer_size < rom_size) fuzz::fail("ROM buffer not whole words");
  if (reinterpret_cast<const uint32_t*>(rom)[0] != 0x80371240u) fuzz::fail("image not in host order");
  const CoreROMHeader* h = rom_header();
  if (h->reserved_2 != 0 || h->reserved_1[0] != 0 || h->reserved_1[1] != 0) fuzz::fail("reserved words kept");
  if (std::strlen(rom_md5_text) != 32) fuzz::fail("hash text not 32 digits");
  const std::string name(reinterpret_cast<const char*>(h->name),
                         strnlen(reinterpret_cast<const char*>(h->name), 20));
  if (rom_safe_file_name(name).find_first_of("/\\:") != std::string::npos) fuzz::fail("unsafe file name");
  out.image.assign(rom, rom + rom_buffer_size);
  out.size = rom_size;
  out.md5 = rom_md5_text;
  out.system = rom_system_type;
  return true;
}

void make_seeds(const fuzz::SeedSink& put) {
  rom_fixture::Spec s;
  s.size = 0x1000 + 6;  // a partial last word
  const auto z64 = rom_fixture::make(s);
  put("z64", z64);
  put("v64", rom_fixture::to_v64(z64));
  put("n64", rom_fixture::to_n64(z64));
  put("gzip", rom_fixture::gzip(z64));
  put("lz4", rom_fixture::lz4(z64));
  put("short", std::vector<uint8_t>(z64.begin(), z64.begin() + 64));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::handle_write_seeds(*argc, *argv, make_seeds);
  params.config = &config;
  g_core = &params;
  // Every load reads the file: the cache would answer from the first image of the path.
  config.core.rom_cache_size = 0;
  config.core.use_summercart = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  constexpr size_t cap = 1 << 16;
  const auto out = auto_decompress(input, 1, cap);
  if (out.size() > cap && out != input) fuzz::fail("decompressed past the cap");

  // The ROM browser's view of any file's first 64 bytes.
  if (size >= sizeof(CoreROMHeader)) {
    CoreROMHeader h;
    std::memcpy(&h, data, sizeof h);
    vr_byteswap_header(reinterpret_cast<uint8_t*>(&h));
    if (vr_country_code_to_country_name(h.country_code).empty()) fuzz::fail("a country without a name");
    const auto name = rom_safe_file_name(std::string_view(reinterpret_cast<const char*>(h.name), sizeof h.name));
    if (name.find_first_of("/\\:") != std::string::npos) fuzz::fail("unsafe file name");
  }

  Loaded first;
  if (!load(data, size, first)) return 0;
  // The same image in the other byte orders (plain files only: a compressed one is its own test).
  if (size == 0 || (data[0] != 0x80 && data[0] != 0x37 && data[0] != 0x40)) return 0;
  // The loader's own normalisation, which is its own inverse.
  std::vector<uint8_t> native = input;
  if (data[0] == 0x37) native = rom_fixture::to_v64(input);
  if (data[0] == 0x40) native = rom_fixture::to_n64(input);
  for (const auto& other : {rom_fixture::to_v64(native), rom_fixture::to_n64(native), native}) {
    Loaded again;
    if (!load(other.data(), other.size(), again)) fuzz::fail("another byte order of a ROM refused");
    if (again.image != first.image || again.md5 != first.md5 || again.system != first.system)
      fuzz::fail("another byte order of a ROM loaded differently");
  }
  return 0;
}
