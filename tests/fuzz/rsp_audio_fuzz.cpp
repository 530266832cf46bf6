// libFuzzer target for the RSP plugin's task dispatch and audio command interpreter. Each input resets
// the interpreter and the fake host, lays out RDRAM and runs one task on the guarded record:
//   [0]      flags: bits 0-1 the table (1, 2, 3, or microcode data that no table takes), bit 2
//            ultra-fast-forward, bit 3 table 2's short envelope mode, bit 4 the task's flags bit 0,
//            bits 5-7 the task type (0-4 audio, 5 graphics, 6 image, 7 the raw type byte)
//   [1]      the raw type byte; bit 6: a microcode over 4096 bytes, bit 5: IMEM with the boot sum,
//            bit 4: 1488 bytes of microcode (the image decoder's sum), else bits 0-3 its size;
//            the microcode text lies at ucode_data + 0x100
//   [2..5]   data_ptr (kept 8-aligned inside RDRAM unless bit 7 of [1] is set)
//   [6..7]   data_size (0: the list's length)
//   [8..11]  ucode_data (kept inside RDRAM)
//   [12..13] the list's length in bytes, then the list, written at data_ptr
//   then blocks: u32 RDRAM address, u16 length, the bytes.
// A write outside the memories (a guard byte changed) or past the working buffer aborts.
//
// -write_seeds=DIR writes a corpus built from the unit tests' lists to DIR and exits.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "plugins/rsp/audio_state.h"
#include "plugins/rsp/orvo_rsp.h"
#include "tests/support/fake_rsp_host.h"

namespace {

namespace fh = fake_rsp_host;

constexpr uint32_t UCODE_DATA_DEFAULT = 0x1000;

uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t u16(const uint8_t* p) {
  return uint16_t(p[0] | p[1] << 8);
}

void write_bytes(uint32_t address, const uint8_t* p, size_t n) {
  uint8_t* r = reinterpret_cast<uint8_t*>(fh::state().rdram);
  for (size_t i = 0; i < n; ++i) r[(address + i) & 0x7FFFFF] = p[i];
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "rsp_audio_fuzz: %s\n", what);
    std::abort();
  }
}

void run_one(const uint8_t* data, size_t size) {
  if (size < 14) return;
  const uint8_t flags = data[0], raw_type = data[1];
  uint32_t data_ptr = u32(data + 2);
  if (!(raw_type & 0x80)) data_ptr &= 0x7FFFF8;
  uint32_t data_size = u16(data + 6);
  const uint32_t ucode_data = u32(data + 8) & 0x7FFFFC;
  size_t list_len = u16(data + 12);
  data += 14, size -= 14;
  if (list_len > size) list_len = size;
  if (data_size == 0) data_size = uint32_t(list_len);
  const uint8_t* list = data;
  data += list_len, size -= list_len;

  fh::clear();
  orvo_rsp_testing::reset_state();
  orvo_rsp::g_audio.short_env_mode = (flags & 8) != 0;
  orvo_rsp_attach(fh::record());
  fh::state().speed_mode = flags & 4 ? CoreSpeedMode::UltraFastForward : CoreSpeedMode::Normal;

  while (size >= 6) {
    uint32_t address = u32(data);
    size_t n = u16(data + 4);
    data += 6, size -= 6;
    if (n > size) n = size;
    write_bytes(address, data, n);
    data += n, size -= n;
  }
  write_bytes(data_ptr, list, list_len);
  fh::Task t;
  const uint32_t kind = flags >> 5;
  t.type = kind < 5 ? 2 : kind == 5 ? 1 : kind == 6 ? 4 : raw_type;
  if (t.type == 2) {
    const uint32_t table = flags & 3;
    const uint32_t words[4][2] = {{1, 0xF0000F00}, {1, 0}, {0x100, 0}, {0x10F, 0}};
    fh::rdram_w32(ucode_data, words[table][0]);
    fh::rdram_w32(ucode_data + 0x30, words[table][1]);
  }
  t.flags = (flags >> 4) & 1;
  t.ucode = ucode_data + 0x100;
  t.ucode_size = raw_type & 0x40 ? 4097 : raw_type & 0x10 ? 1488 : raw_type & 0x0F;
  t.ucode_data = ucode_data;
  t.data_ptr = data_ptr;
  t.data_size = data_size;
  fh::set_task(t);
  if (raw_type & 0x20) {
    uint8_t* imem = reinterpret_cast<uint8_t*>(fh::state().imem);
    std::memset(imem, 0xFF, 9);
    imem[9] = 2546 - 9 * 255;
  }
  orvo_rsp_do_rsp_cycles(100);

  if (const char* block = fh::damaged_guard()) {
    std::fprintf(stderr, "rsp_audio_fuzz: a guard byte of %s changed\n", block);
    std::abort();
  }
  // The MP3 work area follows the working buffer; only table 3's command 7 may write it.
  static const uint8_t zeros[sizeof orvo_rsp::g_audio.mp3_work] = {};
  const bool mp3_may_run = t.type == 2 && (flags & 3) == 2;
  check(mp3_may_run || std::memcmp(orvo_rsp::g_audio.mp3_work, zeros, sizeof zeros) == 0,
        "a command wrote past the working buffer");
  check(std::memcmp(orvo_rsp::g_audio.codebook + 136, zeros, 120 * 2) == 0, "the codebook grew past 136");
}

// Seeds: the unit tests' kinds of lists for each table, and the other task kinds.
using Command = std::pair<uint32_t, uint32_t>;
constexpr uint32_t op(uint32_t number, uint32_t rest = 0) {
  return number << 24 | (rest & 0xFFFFFF);
}

void put_u32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x)), v.push_back(uint8_t(x >> 8));
}

std::vector<uint8_t> seed(uint8_t flags, uint8_t raw_type, const std::vector<Command>& list,
                          const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& blocks) {
  std::vector<uint8_t> v{flags, raw_type};
  put_u32(v, 0x2000);
  put_u16(v, 0);
  put_u32(v, UCODE_DATA_DEFAULT);
  std::vector<uint8_t> words;
  // The list as RDRAM holds it: host-order words.
  for (const Command& c : list) put_u32(words, c.first), put_u32(words, c.second);
  put_u16(v, uint32_t(words.size()));
  v.insert(v.end(), words.begin(), words.end());
  for (const auto& [address, bytes] : blocks) {
    put_u32(v, address);
    put_u16(v, uint32_t(bytes.size()));
    v.insert(v.end(), bytes.begin(), bytes.end());
  }
  return v;
}

std::vector<uint8_t> pattern(size_t n, uint32_t s) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) s = s * 1103515245 + 12345, b = uint8_t(s >> 16);
  return v;
}

void write_seeds(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir / name, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> data = {
      {0x100000, pattern(0x400, 1)}, {0x300000, pattern(0x50, 2)}, {0x320000, pattern(0x110, 3)}};
  write("table1-voice", seed(0, 0,
                             {{op(11, 0x0110), 0x320000},
                              {op(8, 0x0400), 0x10000000 | 0x130},
                              {op(4, 0), 0x100000},
                              {op(1, 0x10000), 0x300000},
                              {op(8, 0x1000), 0x20000200},
                              {op(5, 0x5432), 0x300040},
                              {op(9, 0x80000 | 0x7000), 0x5000},
                              {op(9, 0x60000 | 0x800), 0},
                              {op(9, 0x20000 | 0x7800), 0x14000},
                              {op(8, 0x80000 | 0x3000), 0x40005000},
                              {op(3, 0x90000), 0x300100},
                              {op(13), 0x30002000},
                              {op(6), 0x200000},
                              {op(10, 0x2000), 0x2001FFFF},
                              {op(2, 0x3000), 0x300}},
                             data));
  write("table2-voice", seed(1, 0,
                             {{op(11, 0x0020), 0x320000},
                              {op(8, 0x0400), 0x10000000 | 0x100},
                              {op(20, 0x100 << 12 | 0x400), 0x100000},
                              {op(1, 0x40000), 0x300000},
                              {op(5, 0x7123), 0x300040},
                              {op(18, 0x80 << 16 | 0x300), 0x01000200},
                              {op(22), 0x80004000},
                              {op(19, 0x100 << 12 | 20 << 8 | 0x1F), 0x20030040},
                              {op(9, 0x030100), 0x01400000},
                              {op(17, 5), 0x01000300},
                              {op(13, 0x010A00), 0x02000100},
                              {op(21, 0x100 << 12 | 0x200), 0x200000}},
                             data));
  write("table3-voice", seed(2, 0,
                             {{op(11, 0x0020), 0x320000},
                              {op(4, 0x200 << 12), 0x100000},
                              {op(1, 0x300000), 0x10000000 | 33u << 16 | 5u << 12 | 0x100},
                              {op(5, 0x300040), 0x40000000 | 0x8000u << 14 | 0xA00u << 2 | 1},
                              {op(9, 0x60000 | 0x1000), 0x7FFF7FFF},
                              {op(9, 0x2000), 0x04000000},
                              {op(9, 0x40000 | 0x1000), 0xFC000000},
                              {op(3, 0x10000 | 0x3000), 0x300100},
                              {op(13), 0},
                              {op(6, 0x2E0 << 12), 0x200000},
                              {op(10, 0x10), 0x00200005}},
                             data));
  // MP3 synthesis: two consecutive granules with the FIFO position carried on, and one whose 1160
  // bytes cross the end of RDRAM.
  write("table3-mp3", seed(2, 0, {{op(7, 6), 0x100000}, {op(7, (6 - 36) & 0x1E), 0x100000}},
                           {{0x100000, pattern(0x488, 8)}}));
  write("table3-mp3-rdram-end", seed(2, 0, {{op(7, 0x1E), 0x7FFE00}}, {{0x7FFE00, pattern(0x200, 9)}}));
  write("unrecognised", seed(3, 0, {{op(2), 8}}, {}));
  write("graphics", seed(5 << 5, 0, {{op(2), 8}}, {}));
  write("image-signal", seed(6 << 5, 6, {}, {{UCODE_DATA_DEFAULT + 0x100, {0x7A, 0xFF, 0xFF, 0}}}));
  // The image decoder: microcode text summing to 189692, constants, a job of two macroblocks of mode 2
  // (the list is the job record) and the tables.
  std::vector<uint8_t> text(744, 0xFF);
  text[743] = 227;
  std::vector<uint8_t> constants = pattern(60, 5);
  std::vector<uint8_t> macroblocks = pattern(0x600, 6);
  write("image-decode", seed(6 << 5, 0x10, {{0x00300000, 2}, {2, 0x00310000}, {0x00310080, 0x00310100}},
                             {{UCODE_DATA_DEFAULT + 0x100, text},
                              {UCODE_DATA_DEFAULT, constants},
                              {0x300000, macroblocks},
                              {0x310000, pattern(0x180, 7)}}));
  write("boot", seed(0, 0x60, {}, {{0x1E8, pattern(0x1E8, 4)}}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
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
  run_one(data, size);
  return 0;
}
