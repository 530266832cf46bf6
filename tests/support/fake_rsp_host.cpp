/*
 * Provides the memories, registers and callbacks the RSP plugin works on, all inside one static
 * Fake. Each block sits between two runs of a fixed byte, so a write just outside it shows up when
 * damaged_guard() compares them. record() hands out pointers into these blocks, and they stay
 * valid across clear(), which refills the memory without reallocating it.
 */
#include "tests/support/fake_rsp_host.h"

#include <cstring>
#include <memory>
#include <vector>

namespace fake_rsp_host {

namespace {

constexpr size_t GUARD = 4096;
constexpr uint8_t GUARD_BYTE = 0xA5;

// Laid out as guard, payload, guard; size counts the payload alone, and words() skips the first
// guard.
struct Block {
  std::unique_ptr<uint8_t[]> storage;
  size_t size;
  uint32_t* words() { return reinterpret_cast<uint32_t*>(storage.get() + GUARD); }
};

Block make_block(size_t size) {
  Block b{std::make_unique<uint8_t[]>(size + 2 * GUARD), size};
  return b;
}

struct Fake {
  Block rdram = make_block(0x800000), dmem = make_block(0x1000), imem = make_block(0x1000),
        sp = make_block(13 * 4), mi = make_block(9 * 4), dpc = make_block(12 * 4);
  State st;

  // The order must match NAMES in damaged_guard(), which reports a block by its position here.
  Block* blocks[6] = {&rdram, &dmem, &imem, &sp, &mi, &dpc};

  // The pointers are set once; reset() leaves them and the data folder alone.
  Fake() {
    st.rdram = rdram.words(), st.dmem = dmem.words(), st.imem = imem.words();
    st.sp = sp.words(), st.mi = mi.words(), st.dpc = dpc.words();
    reset();
  }
  void reset() {
    for (Block* b : blocks) {
      std::memset(b->storage.get(), GUARD_BYTE, GUARD);
      std::memset(b->storage.get() + GUARD, 0, b->size);
      std::memset(b->storage.get() + GUARD + b->size, GUARD_BYTE, GUARD);
    }
    st.counter = 0;
    st.speed_mode = CoreSpeedMode::Normal;
    st.dlist_calls = 0;
    st.logs.clear();
  }
};

Fake& fake() {
  static Fake f;
  return f;
}

void dlist() {
  ++fake().st.dlist_calls;
}
void log_trace(const char* text) {
  fake().st.logs.push_back({"trace", text});
}
void log_warn(const char* text) {
  fake().st.logs.push_back({"warn", text});
}
CoreSpeedMode speed_mode() {
  return fake().st.speed_mode;
}

// The host's copier: the size with the NUL for a null buffer, 0 for a too small one, else the size
// given plus one.
size_t copy_path(char* buffer, size_t size) {
  const std::filesystem::path& folder = fake().st.data_folder;
  if (folder.empty()) return 0;
  std::u8string u = folder.u8string();
  std::string text(u.begin(), u.end());
  // With a ten-byte path, a null buffer gives 11, a size of 10 gives 0, and a size of 20 copies 11
  // bytes and returns 21.
  if (!buffer) return text.size() + 1;
  if (size < text.size() + 1) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return size + 1;
}

uint8_t* rdram_bytes() {
  return reinterpret_cast<uint8_t*>(fake().st.rdram);
}

}  // namespace

State& state() {
  return fake().st;
}
void clear() {
  fake().reset();
}

OrvoRspHost record() {
  State& s = fake().st;
  OrvoRspHost h;
  h.rdram = s.rdram, h.dmem = s.dmem, h.imem = s.imem;
  h.sp_regs = s.sp, h.mi_regs = s.mi, h.dpc_regs = s.dpc;
  h.process_dlist = dlist;
  h.log_trace = log_trace;
  h.log_warn = log_warn;
  h.get_speed_mode = speed_mode;
  h.copy_app_data_path = copy_path;
  h.rcp_lag_counter = &s.counter;
  return h;
}

const char* damaged_guard() {
  static const char* const NAMES[] = {"RDRAM",        "DMEM",         "IMEM",
                                      "SP registers", "MI registers", "DPC registers"};
  // Built once and compared with both guards of each block; a changed byte within 4096 bytes of
  // either end is found, a write farther away is not.
  static const std::vector<uint8_t> intact(GUARD, GUARD_BYTE);
  for (int n = 0; n < 6; ++n) {
    const Block* b = fake().blocks[n];
    const uint8_t* p = b->storage.get();
    if (std::memcmp(p, intact.data(), GUARD) != 0 ||
        std::memcmp(p + GUARD + b->size, intact.data(), GUARD) != 0)
      return NAMES[n];
  }
  return nullptr;
}

bool guards_intact() {
  return damaged_guard() == nullptr;
}

// Addresses wrap inside RDRAM, so a test can never damage a guard itself.
constexpr uint32_t RDRAM_MASK = 0x7FFFFF;

void rdram_w32(uint32_t a, uint32_t v) {
  // The mask wraps the address and drops its low two bits: 0x800006 writes the word at 4.
  std::memcpy(rdram_bytes() + (a & RDRAM_MASK & ~3u), &v, 4);
}
uint32_t rdram_r32(uint32_t a) {
  uint32_t v;
  std::memcpy(&v, rdram_bytes() + (a & RDRAM_MASK & ~3u), 4);
  return v;
}
void rdram_w16(uint32_t a, int16_t v) {
  // Words are kept in host order, so on a little-endian host the half-word at console address 0
  // lies at bytes 2 and 3.
  std::memcpy(rdram_bytes() + ((a ^ 2) & RDRAM_MASK & ~1u), &v, 2);
}
int16_t rdram_r16(uint32_t a) {
  int16_t v;
  std::memcpy(&v, rdram_bytes() + ((a ^ 2) & RDRAM_MASK & ~1u), 2);
  return v;
}
void rdram_w8(uint32_t a, uint8_t v) {
  // After rdram_w32(0, 0x11223344) on a little-endian host, address 0 maps to byte 3 and reads
  // 0x11, as on the console.
  rdram_bytes()[(a ^ 3) & RDRAM_MASK] = v;
}
uint8_t rdram_r8(uint32_t a) {
  return rdram_bytes()[(a ^ 3) & RDRAM_MASK];
}

void set_task(const Task& t) {
  uint32_t* w = fake().st.dmem + 0xFC0 / 4;
  // Clears the 64 bytes up to the end of the 4 KiB DMEM, so words that Task has no field for read
  // as zero and nothing remains of an earlier task.
  std::memset(w, 0, 64);
  w[0] = t.type, w[1] = t.flags, w[4] = t.ucode, w[5] = t.ucode_size, w[6] = t.ucode_data;
  w[12] = t.data_ptr, w[13] = t.data_size;
}

}  // namespace fake_rsp_host
