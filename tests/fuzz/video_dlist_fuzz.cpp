// libFuzzer target for the video plugin's display-list interpreter: microcode detection, the task
// loop and display-list flow, every family's command decoders, the geometry and the RDP state, on the
// do-nothing GL. Each input resets the plugin's state and runs one task:
//   [0]      the planted microcode: 0-2 and 4-7 a text naming that family, 8-10 a text block whose CRC
//            is a known row's, anything else no identification text (the chooser answers)
//   [1]      the chooser's answer (-1 .. 12, never 11, the unidentified type)
//   [2]      flags: bit 0 the frame is skipped, bit 1 the data block sits at RDRAM's end
//   [3..6]   data_ptr (as given: it may lie past RDRAM), [7..10] dram_stack_size
//   [11..74] the 16 segment bases
//   [75..76] the display list's length in bytes, then the list, written at data_ptr where it fits
//   then blocks: u32 RDRAM address, u16 length, the bytes (cut at RDRAM's end).
// RDRAM is one exact 8 MiB allocation, so any read or write past it is an ASan report; array
// indices past the vertex buffer, the matrix stack or texture memory are UBSan bounds reports.
//
// -write_seeds=DIR writes a few seeds to DIR and exits.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/dl_flow.h"
#include "plugins/video/gbi.h"
#include "plugins/video/gbi_crc.h"
#include "plugins/video/geometry.h"
#include "plugins/video/orvo_video.h"
#include "plugins/video/rdp_handoff.h"
#include "plugins/video/rdp_handoff_testing.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/render_hooks.h"
#include "plugins/video/video_plugin.h"
#include "plugins/video/primitives_testing.h"
#include "tests/support/fake_gl.h"
#include "tests/support/fake_rsp_host.h"
#include "tests/support/fake_video_host.h"

namespace {

namespace frh = fake_rsp_host;
namespace fvh = fake_video_host;

constexpr uint32_t kRdramSize = 0x800000;
constexpr uint32_t kText = 0x100000, kData = 0x102000;

uint8_t* rdram = nullptr;  // the exact allocation the plugin reads

int chooser_answer = 0;
int chooser() {
  return chooser_answer;
}

uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The RDRAM ranges an input wrote, cleared after it (the plugin itself writes no RDRAM), so that a
// run costs no 8 MiB clear.
std::vector<std::pair<uint32_t, uint32_t>> written;
void note_written(uint32_t address, uint64_t length) {
  if (address < kRdramSize)
    written.emplace_back(address, uint32_t(std::min<uint64_t>(length, kRdramSize - address)));
}
void w8(uint32_t address, uint8_t value) {
  if (address < kRdramSize) rdram[address ^ 3] = value;
}
void w32(uint32_t address, uint32_t value) {
  for (int i = 0; i < 4; ++i) w8(address + uint32_t(i), uint8_t(value >> (24 - 8 * i)));
}

void send(uint8_t type, const void* payload) {
  VireoSpec::Event e{};
  e.type = type;
  e.payload = const_cast<void*>(payload);
  VireoBuiltinOrvoVideoProcessEvent(e);
}

uint32_t text_crc() {
  return crc32_update(0xFFFFFFFF, rdram + kText, 4096);
}

// The text block's last word that makes its CRC `target` (the CRC is affine in those bits); solved
// once per target, as the block is the same for every input.
uint32_t forged_word(uint32_t target) {
  static std::map<uint32_t, uint32_t> cache;
  if (auto it = cache.find(target); it != cache.end()) return it->second;
  uint32_t* word = reinterpret_cast<uint32_t*>(rdram + kText + 4092);
  auto crc = [&](uint32_t patch) {
    *word = patch;
    return text_crc();
  };
  const uint32_t base = crc(0);
  uint64_t aug[32];
  for (int r = 0; r < 32; ++r) aug[r] = uint64_t(((target ^ base) >> r) & 1) << 32;
  for (int b = 0; b < 32; ++b) {
    const uint32_t col = crc(1u << b) ^ base;
    for (int r = 0; r < 32; ++r) aug[r] |= uint64_t((col >> r) & 1) << b;
  }
  int pivots[32], rank = 0;
  for (int b = 0; b < 32 && rank < 32; ++b) {
    int p = rank;
    while (p < 32 && !((aug[p] >> b) & 1)) ++p;
    if (p == 32) continue;
    std::swap(aug[p], aug[rank]);
    for (int k = 0; k < 32; ++k)
      if (k != rank && ((aug[k] >> b) & 1)) aug[k] ^= aug[rank];
    pivots[rank++] = b;
  }
  uint32_t x = 0;
  for (int k = 0; k < rank; ++k)
    if ((aug[k] >> 32) & 1) x |= 1u << pivots[k];
  cache[target] = x;
  return x;
}

void plant(uint8_t family, uint32_t data) {
  static const char* const texts[] = {"RSP SW Version: 2.0G",
                                      "RSP Gfx ucode F3DEX         1.23",
                                      "RSP Gfx ucode F3DEX         2.02",
                                      nullptr,  // Line3D has no text rule: the chooser's answer 3
                                      "RSP Gfx ucode L3DEX         1.23",
                                      "RSP Gfx ucode L3DEX         2.02",
                                      "RSP Gfx ucode S2DEX         1.23",
                                      "RSP Gfx ucode S2DEX         2.02"};
  static const uint32_t crcs[] = {0x1C4F7869, 0x8D91244F, 0xD17906E2};  // Perfect Dark, DKR, Waverace
  for (uint32_t i = 0; i < 4096; i += 4) w32(kText + i, i * 2654435761u);
  note_written(kText, 4096);
  if (family < 8 && texts[family]) {
    const char* t = texts[family];
    note_written(data, std::strlen(t));
    for (uint32_t i = 0; t[i]; ++i) w8(data + i, uint8_t(t[i]));
  } else if (family >= 8 && family <= 10) {
    const uint32_t x = forged_word(crcs[family - 8]);
    *reinterpret_cast<uint32_t*>(rdram + kText + 4092) = x;
  }
}

bool run_one(const uint8_t* in, size_t size) {
  if (size < 77) return false;
  gbi_init();
  geom_reset();
  rdp_reset();
  depth_list_init();
  vid_reset_task_state();
  rdp_half_1 = 0;
  chooser_answer = in[1] % 14 - 1;
  if (chooser_answer == 11) chooser_answer = 12;
  fvh::set_frame_skipped(in[2] & 1);
  const uint32_t data = (in[2] & 2) ? kRdramSize - 24 : kData;
  plant(in[0], data);
  uint32_t* dmem = frh::state().dmem;
  const uint32_t data_ptr = u32(in + 3);
  dmem[0xFD0 / 4] = kText;
  dmem[0xFD8 / 4] = data;
  dmem[0xFDC / 4] = 0;
  dmem[0xFE4 / 4] = u32(in + 7);
  dmem[0xFF0 / 4] = data_ptr;
  for (int s = 0; s < 16; ++s) geom.segments[s] = u32(in + 11 + 4 * s);
  size_t pos = 77;
  const size_t list = std::min<size_t>(size_t(in[75] | in[76] << 8), size - pos);
  note_written(data_ptr, list);
  for (size_t i = 0; i < list; ++i)
    if (uint64_t(data_ptr) + i < kRdramSize) w8(uint32_t(data_ptr + i), in[pos + i]);
  pos += list;
  while (pos + 6 <= size) {
    const uint32_t address = u32(in + pos);
    const size_t length = std::min<size_t>(size_t(in[pos + 4] | in[pos + 5] << 8), size - pos - 6);
    pos += 6;
    note_written(address, length);
    for (size_t i = 0; i < length; ++i)
      if (uint64_t(address) + i < kRdramSize) w8(uint32_t(address + i), in[pos + i]);
    pos += length;
  }
  vid_process_dlist();
  video_testing::take_draws();
  fake_gl::take_uploads();
  video_testing::take_traced_calls();
  for (auto [address, length] : written)
    for (uint32_t i = 0; i < length; ++i) rdram[(address + i) ^ 3] = 0;
  written.clear();
  // Free what the input made (microcode records, depth images, log lines), so that libFuzzer's leak
  // check finds an input's allocations balanced and never has to scan.
  gbi_init();
  depth_list_init();
  fvh::clear();
  if (!frh::guards_intact()) {
    std::fprintf(stderr, "guard damaged: %s\n", frh::damaged_guard());
    __builtin_trap();
  }
  return true;
}

void write_seeds(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto seed = [&](const std::string& name, uint8_t family, uint8_t flags, uint32_t ptr,
                  const std::vector<uint32_t>& words, const std::vector<uint8_t>& blocks = {}) {
    std::vector<uint8_t> b(77, 0);
    b[0] = family;
    b[1] = 4;  // the chooser answers Line3D
    b[2] = flags;
    for (int i = 0; i < 4; ++i) b[3 + i] = uint8_t(ptr >> (8 * i));
    b[8] = 4;  // 1024-byte matrix stack
    const size_t n = words.size() * 4;
    b[75] = uint8_t(n);
    b[76] = uint8_t(n >> 8);
    for (uint32_t w : words)
      for (int i = 3; i >= 0; --i) b.push_back(uint8_t(w >> (8 * i)));  // console byte order
    b.insert(b.end(), blocks.begin(), blocks.end());
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  };
  // A block of 64 bytes at 0x300000: matrices, vertices, lights, viewports read it.
  std::vector<uint8_t> block = {0x00, 0x00, 0x30, 0x00, 64, 0};
  for (int i = 0; i < 64; ++i) block.push_back(uint8_t(i * 37 + 1));
  seed("fast3d_call", 0, 0, 0x200000, {0x06000000, 0x200010, 0xB8000000, 0, 0xB4000000, 1, 0xB8000000, 0});
  seed("fast3d_geometry", 0, 0, 0x200000,
       {0x01030040, 0x300000, 0x04300000, 0x300000, 0xB7000000, 0x20001, 0xBF000000, 0x000A14, 0x03860000,
        0x300000, 0xBC000002, 0x80000040, 0xB8000000, 0},
       block);
  seed("f3dex_cull", 1, 0, 0x200000,
       {0x04000400, 0x300000, 0xBE000002, 8, 0xB4000000, 0x300000, 0xB0000004, 0, 0xB8000000, 0}, block);
  seed("f3dex2_tris", 2, 0, 0x200000,
       {0xDA380007, 0x300000, 0x01004008, 0x300000, 0x05000204, 0, 0x06000204, 0x00020406, 0xDB020000, 24,
        0xDF000000, 0},
       block);
  seed("f3dex2_end_skipped", 2, 1, 0x200000, {0xDE000000, 0x200000, 0xDF000000, 0});
  seed("line3d_lines", 11, 0, 0x200000, {0x04100000, 0x300000, 0xB5000000, 0x000A05, 0xB8000000, 0}, block);
  seed(
      "s2dex2_objects", 7, 0, 0x200000,
      {0x01000000, 0x300000, 0x02000000, 0x300000, 0x09000000, 0x300000, 0xDC000000, 0x300000, 0xDF000000, 0},
      block);
  seed("pd_vertices", 8, 0, 0x200000, {0x07000000, 0x300000, 0x04100000, 0x300000, 0xB8000000, 0}, block);
  seed("dkr_inline", 9, 0, 0x200000,
       {0x07020000, 0x200000, 0x04080000, 0x300000, 0x05000020, 0x300000, 0xB8000000, 0}, block);
  seed("waverace_tris", 10, 0, 0x200000, {0x04000A00, 0x300000, 0xB1050A0F, 0x0005000A, 0xB8000000, 0},
       block);
  seed("texrect_near_end", 0, 2, 0x7FFFF8, {0xE4000000, 0});
  seed("f3dex_primitives", 1, 0, 0x200000,
       {0x04001000, 0x300000, 0xBF000000, 0x00020406, 0xB1000000 | 0x00020406, 0x00060402, 0xB5000000,
        0x02040600, 0xE7000000, 0, 0xBF000000, 0x00A0C0E0, 0xB8000000, 0},
       block);
  seed("s2dex_records", 6, 0, 0x200000,
       {0x01000000, 0x300000, 0x02000000, 0x300000, 0x03000000, 0x300000, 0x04000000, 0x300000, 0x05000000,
        0x300000, 0xC1000000, 0x300000, 0xC2000000, 0x300000, 0xC1000000, 0x7FFFF0, 0xB8000000, 0},
       block);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    const std::string a = (*argv)[i];
    if (a.rfind("-write_seeds=", 0) == 0) {
      rdram = new uint8_t[kRdramSize];
      write_seeds(a.substr(13));
      std::exit(0);
    }
  }
  fake_gl::reset();
  send(VireoSpec::event_attach, fvh::services());
  send(VireoSpec::event_gl_services, fake_gl::services());
  // The plugin reads this exact block as RDRAM in place of the fake's guarded one.
  rdram = new uint8_t[kRdramSize]();
  fvh::services()->rdram = reinterpret_cast<uint32_t*>(rdram);
  video_testing::set_ucode_chooser(chooser);
  // A list of zeros runs on to RDRAM's end; a smaller budget keeps every input quick.
  video_testing::set_command_budget(2000);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run_one(data, size);
  return 0;
}
