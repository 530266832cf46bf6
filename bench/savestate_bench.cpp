// Savestate save and load times for the LZ4 file, gzip file and memory media, on a machine whose
// memories look like a game's (runs of zeros, repeated structures, some dense data) and on one full of
// noise. Prints milliseconds per save and per load (median of the runs) and the file sizes, and for a
// file save as the queue runs it (written behind) the time the emulation waits and the time until the
// file is durable.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/memory/memory.h"
#include "core/r4300/r4300.h"
#include "core/rom.h"
#include "core/vcr/file_buffer.h"
#include "core/vcr/savestates.h"
#include "core/vcr/savestates_worker.h"
#include "core/vcr/services.h"

namespace {

uint64_t rng = 0x9E3779B97F4A7C15ull;
uint32_t next() {
  rng ^= rng << 13, rng ^= rng >> 7, rng ^= rng << 17;
  return uint32_t(rng >> 16);
}

// Game-like RDRAM: a quarter zero, a quarter repeated 64-byte records, a quarter small values, a
// quarter dense (textures, compressed data).
void fill_gamelike() {
  const uint32_t words = RDRAM_SIZE / 4, q = words / 4;
  std::fill(rdram, rdram + q, 0u);
  uint32_t record[16];
  for (auto& w : record) w = next();
  for (uint32_t i = q; i < 2 * q; ++i) rdram[i] = record[i % 16] + (i / 4096);
  for (uint32_t i = 2 * q; i < 3 * q; ++i) rdram[i] = next() & 0x00FF00FF;
  for (uint32_t i = 3 * q; i < words; ++i) rdram[i] = next();
}

void fill_noise() {
  for (uint32_t i = 0; i < RDRAM_SIZE / 4; ++i) rdram[i] = next();
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  double save_ms, load_ms;
  size_t bytes;
};

// Where the time of an LZ4 file save goes: the image, the compression, the atomic (synced) write.
void breakdown(const std::filesystem::path& path, int runs) {
  std::vector<double> image_ms, compress_ms, write_ms, decompress_ms;
  for (int i = 0; i < runs; ++i) {
    std::vector<uint8_t> image;
    SavestateTask save;
    save.job = CoreSTJob::Save;
    save.medium = CoreSTMedium::Memory;
    save.callback = [&](const CoreSTCallbackInfo&, const std::vector<uint8_t>& img) { image = img; };
    auto t0 = std::chrono::steady_clock::now();
    savestates_do_save(save);
    image_ms.push_back(ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    const std::vector<uint8_t> file = savestates_compress_lz4(image);
    compress_ms.push_back(ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    write_file_buffer(path, file);
    write_ms.push_back(ms_since(t0));
    t0 = std::chrono::steady_clock::now();
    const std::vector<uint8_t> back = auto_decompress(file, st_layout::IMAGE_RESERVE, st_layout::IMAGE_MAX);
    decompress_ms.push_back(ms_since(t0));
  }
  std::printf("          LZ4 parts: image %.2f ms, compress %.2f ms, atomic write %.2f ms, decompress %.2f ms\n",
              median(image_ms), median(compress_ms), median(write_ms), median(decompress_ms));
}

// A file save as the queue runs it: the emulation waits for the image only; the compression and the
// atomic write follow on the worker, and the completion comes once the file is durable.
void behind(const std::filesystem::path& path, int runs) {
  std::vector<double> wait_ms, durable_ms;
  for (int i = 0; i < runs; ++i) {
    SavestateTask save;
    save.job = CoreSTJob::Save;
    save.medium = CoreSTMedium::Path;
    save.path = path;
    save.write_behind = true;
    CoreResult result = CoreResult::res_cancelled;
    save.callback = [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) { result = info.result; };
    const auto t0 = std::chrono::steady_clock::now();
    savestates_do_save_behind(save);
    wait_ms.push_back(ms_since(t0));
    savestates_finish_writes();
    durable_ms.push_back(ms_since(t0));
    if (result != CoreResult::res_ok) {
      std::fprintf(stderr, "save behind failed: %d\n", int(result));
      std::exit(1);
    }
  }
  std::printf("          LZ4 file written behind: emulation waits %.2f ms, durable after %.2f ms\n",
              median(wait_ms), median(durable_ms));
}

Figures measure(CoreSTMedium medium, const std::filesystem::path& path, int runs) {
  std::vector<double> saves, loads;
  std::vector<uint8_t> image;
  size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    SavestateTask save;
    save.job = CoreSTJob::Save;
    save.medium = medium;
    save.path = path;
    CoreResult result = CoreResult::res_cancelled;
    save.callback = [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>& img) {
      result = info.result;
      if (medium == CoreSTMedium::Memory) image = img;
    };
    auto t0 = std::chrono::steady_clock::now();
    savestates_do_save(save);
    saves.push_back(ms_since(t0));
    if (result != CoreResult::res_ok) {
      std::fprintf(stderr, "save failed: %d\n", int(result));
      std::exit(1);
    }
    bytes = medium == CoreSTMedium::Memory ? image.size() : size_t(std::filesystem::file_size(path));

    SavestateTask load;
    load.job = CoreSTJob::Load;
    load.medium = medium;
    load.path = path;
    load.buffer = image;
    load.callback = [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) { result = info.result; };
    t0 = std::chrono::steady_clock::now();
    savestates_do_load(load);
    loads.push_back(ms_since(t0));
    if (result != CoreResult::res_ok) {
      std::fprintf(stderr, "load failed: %d\n", int(result));
      std::exit(1);
    }
  }
  return {median(saves), median(loads), bytes};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  Config config;
  CoreParams params;
  params.config = &config;
  config.core.st_undo_load = 0;
  g_core = &params;
  std::vector<uint8_t> rom_image(0x100000, 0);
  rom = rom_image.data();
  rom_size = rom_buffer_size = rom_image.size();
  std::memcpy(rom_md5_text, "0123456789ABCDEF0123456789ABCDEF", 33);
  memory_init();
  init_interrupt();
  pure_interpreter_on = 1;
  pure_address = last_addr = 0x80001000;
  add_interrupt_event(SI_INT, 0x900);

  const auto dir = std::filesystem::temp_directory_path() / "quillon-savestate-bench";
  std::filesystem::create_directories(dir);
  std::printf("savestate save/load, median of %d runs (save includes compression and the atomic file write)\n",
              runs);
  for (int machine = 0; machine < 2; ++machine) {
    machine == 0 ? fill_gamelike() : fill_noise();
    const char* kind = machine == 0 ? "game-like" : "noise";
    config.core.st_lz4 = 1;
    const Figures lz4 = measure(CoreSTMedium::Path, dir / "bench-lz4.st", runs);
    config.core.st_lz4 = 0;
    const Figures gz = measure(CoreSTMedium::Path, dir / "bench-gzip.st", runs);
    const Figures mem = measure(CoreSTMedium::Memory, {}, runs);
    std::printf("%-9s LZ4 file : save %7.2f ms  load %7.2f ms  total %7.2f ms  %9zu bytes\n", kind, lz4.save_ms,
                lz4.load_ms, lz4.save_ms + lz4.load_ms, lz4.bytes);
    std::printf("%-9s gzip file: save %7.2f ms  load %7.2f ms  total %7.2f ms  %9zu bytes\n", kind, gz.save_ms,
                gz.load_ms, gz.save_ms + gz.load_ms, gz.bytes);
    breakdown(dir / "bench-parts.st", runs);
    config.core.st_lz4 = 1;
    behind(dir / "bench-behind.st", runs);
    std::printf("%-9s memory   : save %7.2f ms  load %7.2f ms  total %7.2f ms  %9zu bytes\n", kind, mem.save_ms,
                mem.load_ms, mem.save_ms + mem.load_ms, mem.bytes);
  }
  std::filesystem::remove_all(dir);
  rom = nullptr;
  return 0;
}
