#pragma once
// Synthetic graphics tasks for the video tests: a task header at DMEM 0xFC0, a microcode text and data
// block with an identification text, and display lists written as 64-bit commands into the fake
// host's RDRAM. No game's microcode: the texts are the tests' own.
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/video/gbi_crc.h"
#include "tests/support/fake_rsp_host.h"

namespace dlist_builder {

namespace frh = fake_rsp_host;

inline constexpr uint32_t kText = 0x100000;  // microcode text (4096 bytes)
inline constexpr uint32_t kData = 0x102000;  // microcode data (2048 bytes)
inline constexpr uint32_t kList = 0x200000;  // the task's display list

inline void dmem_w32(uint32_t offset, uint32_t value) {
  frh::state().dmem[offset / 4] = value;
}

struct Task {
  uint32_t ucode = kText, ucode_data = kData, ucode_data_size = 0x800, dram_stack_size = 1024;
  uint32_t data_ptr = kList;
};

inline void write_task(const Task& t) {
  dmem_w32(0xFD0, t.ucode);
  dmem_w32(0xFD8, t.ucode_data);
  dmem_w32(0xFDC, t.ucode_data_size);
  dmem_w32(0xFE4, t.dram_stack_size);
  dmem_w32(0xFF0, t.data_ptr);
}

// Console bytes of `text` at `address`, followed by a NUL.
inline void write_text(uint32_t address, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) frh::rdram_w8(address + uint32_t(i), uint8_t(text[i]));
  if (address + text.size() < 0x800000) frh::rdram_w8(address + uint32_t(text.size()), 0);
}

// A microcode whose text block is filled from `salt` (so its CRC is no known row's) and whose data
// block carries `id` at offset 0x40.
inline void write_microcode(const std::string& id, uint32_t salt = 1, uint32_t text = kText,
                            uint32_t data = kData) {
  for (uint32_t i = 0; i < 4096; i += 4) frh::rdram_w32(text + i, salt * 2654435761u + i);
  for (uint32_t i = 0; i < 2048; i += 4) frh::rdram_w32(data + i, 0);
  write_text(data + 0x40, id);
}

inline const uint8_t* rdram_bytes() {
  return reinterpret_cast<const uint8_t*>(frh::state().rdram);
}

// Forges the last four bytes (one RDRAM word) of the 4096-byte text block so that its CRC becomes
// `target`: the CRC is affine in those 32 bits, so one linear solve over GF(2) finds them.
inline void forge_text_crc(uint32_t text, uint32_t target) {
  uint32_t* word = &frh::state().rdram[(text + 4092) / 4];
  auto crc = [&](uint32_t patch) {
    *word = patch;
    return crc32_update(0xFFFFFFFF, rdram_bytes() + text, 4096);
  };
  const uint32_t base = crc(0);
  uint32_t cols[32];
  for (int b = 0; b < 32; ++b) cols[b] = crc(1u << b) ^ base;
  // Solve sum(x_b * cols[b]) = target ^ base.
  uint64_t aug[32];
  for (int r = 0; r < 32; ++r) {
    uint64_t row = 0;
    for (int b = 0; b < 32; ++b) row |= uint64_t((cols[b] >> r) & 1) << b;
    row |= uint64_t(((target ^ base) >> r) & 1) << 32;
    aug[r] = row;
  }
  int pivot_row[32];
  int r = 0;
  for (int b = 0; b < 32 && r < 32; ++b) {
    int p = r;
    while (p < 32 && !((aug[p] >> b) & 1)) ++p;
    if (p == 32) continue;
    std::swap(aug[p], aug[r]);
    for (int k = 0; k < 32; ++k)
      if (k != r && ((aug[k] >> b) & 1)) aug[k] ^= aug[r];
    pivot_row[r] = b;
    ++r;
  }
  uint32_t x = 0;
  for (int k = 0; k < r; ++k)
    if ((aug[k] >> 32) & 1) x |= 1u << pivot_row[k];
  *word = x;
}

// Writes commands one after another from an address.
struct List {
  uint32_t at;
  explicit List(uint32_t address = kList) : at(address) {}
  List& cmd(uint32_t w0, uint32_t w1 = 0) {
    frh::rdram_w32(at, w0);
    frh::rdram_w32(at + 4, w1);
    at += 8;
    return *this;
  }
};

}  // namespace dlist_builder
