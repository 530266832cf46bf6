// libFuzzer target for the video plugin's microcode detection, task loop and display-list flow. Each
// input resets the GBI and geometry state and the fake host, lays out RDRAM and runs one task:
//   [0]      the planted microcode: 0-10 a text that names that family (6-10 by a known text CRC),
//            anything else no identification text (the chooser answers)
//   [1]      the chooser's answer (-1 .. 12, never 11, which would stop the render thread)
//   [2]      flags: bit 0 the frame is skipped, bit 1 the data block sits at RDRAM's end
//   [3..6]   data_ptr (as given: it may lie past RDRAM), [7..10] dram_stack_size
//   [11..74] the 16 segment bases
//   [75..76] the display list's length in bytes, then the list, written at data_ptr when it fits
//   then blocks: u32 RDRAM address, u16 length, the bytes.
// RDRAM is the fake host's exact 8 MiB block; a read or write past it is an ASan report.
//
// -write_seeds=DIR writes a few seeds to DIR and exits.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/video/dl_flow.h"
#include "plugins/video/gbi.h"
#include "plugins/video/gbi_crc.h"
#include "plugins/video/geometry.h"
#include "plugins/video/orvo_video.h"
#include "plugins/video/video_plugin.h"
#include "tests/support/fake_gl.h"
#include "tests/support/fake_rsp_host.h"
#include "tests/support/fake_video_host.h"

namespace {

namespace frh = fake_rsp_host;
namespace fvh = fake_video_host;

constexpr uint32_t kText = 0x100000, kData = 0x102000;
int chooser_answer = 0;
int chooser() {
  return chooser_answer;
}

uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void send(uint8_t type, const void* payload) {
  VireoSpec::Event e{};
  e.type = type;
  e.payload = const_cast<void*>(payload);
  VireoBuiltinOrvoVideoProcessEvent(e);
}

// Forges the text block's last word so that its CRC is `target` (the CRC is affine in those bits).
void forge(uint32_t target) {
  uint32_t* word = &frh::state().rdram[(kText + 4092) / 4];
  auto crc = [&](uint32_t patch) {
    *word = patch;
    return crc32_update(0xFFFFFFFF, reinterpret_cast<const uint8_t*>(frh::state().rdram) + kText, 4096);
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
  *word = x;
}

void plant(uint8_t family, uint32_t data) {
  static const char* const texts[] = {"RSP SW Version: 2.0G",
                                      "RSP Gfx ucode F3DEX         1.23",
                                      "RSP Gfx ucode F3DEX         2.02",
                                      "RSP Gfx ucode L3DEX         1.23",
                                      "RSP Gfx ucode L3DEX         1.23",
                                      "RSP Gfx ucode L3DEX         2.02"};
  static const uint32_t crcs[] = {0x9DF31081, 0x1C4F7869, 0x8D91244F, 0xD17906E2, 0x1C4F7869};
  for (uint32_t i = 0; i < 4096; i += 4) frh::rdram_w32(kText + i, i * 2654435761u);
  if (family < 6) {
    const char* t = texts[family];
    for (uint32_t i = 0; t[i] && data + i < 0x800000; ++i) frh::rdram_w8(data + i, uint8_t(t[i]));
  } else if (family <= 10) {
    forge(crcs[family - 6]);
  }
}

bool run_one(const uint8_t* in, size_t size) {
  if (size < 77) return false;
  frh::clear();
  fvh::clear();
  gbi_init();
  geom_reset();
  chooser_answer = in[1] % 14 - 1;
  if (chooser_answer == 11) chooser_answer = 12;
  fvh::set_frame_skipped(in[2] & 1);
  const uint32_t data = (in[2] & 2) ? 0x800000 - 24 : kData;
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
  for (size_t i = 0; i < list; ++i)
    if (uint64_t(data_ptr) + i < 0x800000) frh::rdram_w8(uint32_t(data_ptr + i), in[pos + i]);
  pos += list;
  while (pos + 6 <= size) {
    const uint32_t address = u32(in + pos);
    const size_t length = std::min<size_t>(size_t(in[pos + 4] | in[pos + 5] << 8), size - pos - 6);
    pos += 6;
    for (size_t i = 0; i < length; ++i)
      if (uint64_t(address) + i < 0x800000) frh::rdram_w8(uint32_t(address + i), in[pos + i]);
    pos += length;
  }
  vid_process_dlist();
  if (!frh::guards_intact()) {
    std::fprintf(stderr, "guard damaged: %s\n", frh::damaged_guard());
    __builtin_trap();
  }
  return true;
}

void write_seeds(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto seed = [&](const std::string& name, uint8_t family, uint8_t flags, uint32_t ptr,
                  const std::vector<uint32_t>& words) {
    std::vector<uint8_t> b(77, 0);
    b[0] = family;
    b[2] = flags;
    for (int i = 0; i < 4; ++i) b[3 + i] = uint8_t(ptr >> (8 * i));
    b[8] = 4;  // 1024-byte matrix stack
    const size_t n = words.size() * 4;
    b[75] = uint8_t(n);
    b[76] = uint8_t(n >> 8);
    for (uint32_t w : words)
      for (int i = 3; i >= 0; --i) b.push_back(uint8_t(w >> (8 * i)));  // console byte order
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  };
  seed("fast3d_call", 0, 0, 0x200000, {0x06000000, 0x200010, 0xB8000000, 0, 0xB4000000, 1, 0xB8000000, 0});
  seed("f3dex_cull", 1, 0, 0x200000, {0xBE000002, 8, 0xB0000004, 0, 0xB8000000, 0});
  seed("f3dex2_end", 2, 1, 0x200000, {0xDE000000, 0x200000, 0xDF000000, 0});
  seed("dkr_inline", 8, 0, 0x200000, {0x07020000, 0x200000, 0xB8000000, 0});
  seed("near_end", 0, 2, 0x7FFFF8, {0xB4000000, 0});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    const std::string a = (*argv)[i];
    if (a.rfind("-write_seeds=", 0) == 0) {
      write_seeds(a.substr(13));
      std::exit(0);
    }
  }
  fake_gl::reset();
  send(VireoSpec::event_attach, fvh::services());
  send(VireoSpec::event_gl_services, fake_gl::services());
  video_testing::set_ucode_chooser(chooser);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  run_one(data, size);
  return 0;
}
