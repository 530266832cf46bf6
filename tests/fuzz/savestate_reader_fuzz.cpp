// libFuzzer target for the savestate reader. The first input byte chooses the form:
//   bit 0 clear: the rest is a savestate as a file or buffer holds it (LZ4, gzip or uncompressed);
//   bit 0 set:   a valid fixed part with up to 7 register words patched (selector byte, u32 value each),
//                then the rest of the input from the event block on (events, movie block, screen);
//   bit 1: ignore_warnings; bit 2: the answer to every question.
// A refused load must leave the machine exactly as it was; the target aborts when it does not.
//
// -write_seeds=DIR writes a small corpus of real images to DIR and exits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <xxhash.h>

#include "config/config.h"
#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/memory/memory.h"
#include "core/rcp/rcp.h"
#include "core/r4300/r4300.h"
#include "core/rom.h"
#include "core/tlb/tlb.h"
#include "core/vcr/savestates.h"
#include "core/vcr/services.h"

namespace {

namespace L = st_layout;

Config config;
CoreParams params;
std::vector<uint8_t> rom_image(0x10000, 0);
std::vector<uint8_t> base;  // a valid image of the fuzzer's machine
// The structured form's buffer: base's fixed part, with the patched words put back after each input.
std::vector<uint8_t> scratch;
bool answer = false;

// Register words worth patching: the checked addresses, the PC, Status, FCR31 and the SI marker word.
constexpr size_t PATCH_AT[] = {L::SI_REGS,      L::PI_REGS,         L::SP_REGS + 4,     L::AI_REGS,
                               L::DPC_REGS,     L::DPC_REGS + 4,    L::DPC_REGS + 8,    L::VI_REGS + 4,
                               L::FLASHRAM,     L::FLASHRAM + 16,   L::FLASHRAM + 20,   L::PC,
                               L::COP0 + 8 * 12, L::FCR31,          L::RDRAM_REGS + 36, L::NEXT_EVENT};

std::vector<uint8_t> save_image() {
  std::vector<uint8_t> image;
  SavestateTask t;
  t.job = CoreSTJob::Save;
  t.medium = CoreSTMedium::Memory;
  t.callback = [&](const CoreSTCallbackInfo&, const std::vector<uint8_t>& i) { image = i; };
  savestates_do_save(t);
  return image;
}

void setup() {
  params.config = &config;
  params.show_ask_dialog = [](std::string_view, const char*, const char*, bool) { return answer; };
  params.qve_available = [] { return true; };
  params.get_video_size = [](int32_t* w, int32_t* h) { *w = 2, *h = 2; };
  g_core = &params;
  config.core.st_undo_load = 0;
  rom = rom_image.data();
  rom_size = rom_buffer_size = rom_image.size();
  std::memcpy(rom_md5_text, "0123456789ABCDEF0123456789ABCDEF", 33);
  memory_init();
  init_interrupt();
  pure_interpreter_on = 1;
  pure_address = last_addr = 0x80001000;
  for (uint32_t i = 0; i < 0x1000; ++i) rdram[i] = i * 2654435761u;
  add_interrupt_event(SI_INT, 0x900);
  base = save_image();
}

uint64_t machine_hash() {
  XXH3_state_t* s = XXH3_createState();
  XXH3_64bits_reset(s);
  auto add = [&](const void* p, size_t n) { XXH3_64bits_update(s, p, n); };
  // RDRAM is applied in one piece after every check: a sample of each page shows whether it was.
  for (uint32_t page = 0; page < RDRAM_SIZE / 4; page += 1024) add(rdram + page, 64);
  add(SP_MEM, sizeof SP_MEM), add(PIF_RAM, PIF_RAM_SIZE);
  add(&rdram_register, sizeof rdram_register), add(&MI_register, sizeof MI_register);
  add(&pi_register, sizeof pi_register), add(&sp_register, sizeof sp_register);
  add(&si_register, sizeof si_register), add(&vi_register, sizeof vi_register);
  add(&ai_register, sizeof ai_register), add(&dpc_register, sizeof dpc_register);
  add(gpr, sizeof gpr), add(cop0, sizeof cop0), add(fpr, sizeof fpr), add(tlb_e, sizeof tlb_e);
  add(tlb_lookup_read, 64), add(&pure_address, 4), add(&next_interrupt, 4);
  uint8_t events[EVENT_QUEUE_MAX_BYTES];
  add(events, save_eventqueue_infos(events));
  const uint64_t h = XXH3_64bits_digest(s);
  XXH3_freeState(s);
  return h;
}

void put_u32(std::vector<uint8_t>& b, uint32_t v) { b.insert(b.end(), (uint8_t*)&v, (uint8_t*)&v + 4); }

void write_seed(const std::filesystem::path& dir, const char* name, uint8_t mode, const std::vector<uint8_t>& body) {
  std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
  f.put(char(mode));
  f.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

void write_seeds(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  write_seed(dir, "lz4-image", 0, savestates_compress_lz4(base));
  std::vector<uint8_t> with_screen = base;
  for (uint8_t c : st_layout::SCREEN_MAGIC) with_screen.push_back(c);
  put_u32(with_screen, 2), put_u32(with_screen, 2);
  for (int i = 0; i < 16; ++i) with_screen.push_back(uint8_t(i));
  write_seed(dir, "gzip-image-screen", 2, savestates_compress_gzip(with_screen));
  // Structured: no patches, the event block and the rest of the image.
  std::vector<uint8_t> tail(base.begin() + long(L::EVENTS), base.end());
  tail.insert(tail.begin(), 0);
  write_seed(dir, "tail", 1, tail);
  // Structured with a movie block of 3 samples and a screen, one patched PC.
  std::vector<uint8_t> movie = {1, 11};
  put_u32(movie, 0x80000180);
  movie.insert(movie.end(), base.begin() + long(L::EVENTS), base.end() - 4);
  for (uint32_t v : {1u, 32u, 7u, 1u, 1u, 3u, 0x10u, 0x20u, 0x30u, 0u}) put_u32(movie, v);
  for (uint8_t c : st_layout::SCREEN_MAGIC) movie.push_back(c);
  put_u32(movie, 1), put_u32(movie, 1), put_u32(movie, 0xFFFFFFFF);
  write_seed(dir, "tail-movie-screen", 3, movie);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setup();
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = (*argv)[i];
    if (arg.rfind("-write_seeds=", 0) == 0) {
      write_seeds(arg.substr(13));
      std::exit(0);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data, --size;
  SavestateTask t;
  t.job = CoreSTJob::Load;
  t.medium = CoreSTMedium::Memory;
  t.ignore_warnings = (mode & 2) != 0;
  answer = (mode & 4) != 0;
  if (mode & 1) {
    if (scratch.size() < L::EVENTS) scratch.assign(base.begin(), base.begin() + long(L::EVENTS));
    scratch.resize(L::EVENTS);
    for (size_t at : PATCH_AT) std::memcpy(scratch.data() + at, base.data() + at, 4);
    size_t patches = size ? data[0] & 7 : 0;
    size_t at = size ? 1 : 0;
    for (; patches > 0 && at + 5 <= size; --patches, at += 5) {
      std::memcpy(scratch.data() + PATCH_AT[data[at] % std::size(PATCH_AT)], data + at + 1, 4);
    }
    scratch.insert(scratch.end(), data + std::min(at, size), data + size);
    t.buffer.swap(scratch);
  } else {
    t.buffer.assign(data, data + size);
  }
  CoreResult result = CoreResult::res_ok;
  t.callback = [&](const CoreSTCallbackInfo& info, const std::vector<uint8_t>&) { result = info.result; };
  const uint64_t before = machine_hash();
  savestates_do_load(t);
  if (result != CoreResult::res_ok && machine_hash() != before) {
    std::fprintf(stderr, "a refused load (result %d) changed the machine\n", int(result));
    std::abort();
  }
  if (mode & 1) scratch.swap(t.buffer);
  return 0;
}
