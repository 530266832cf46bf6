#pragma once
// The one checked memory layer of the plugin. RDRAM, DMEM, IMEM and the audio working buffer are
// all arrays of 32-bit words in host byte order; an address is a byte offset in the console's view.
// Every access is masked to its memory (RDRAM 8 MiB, DMEM/IMEM 4 KiB, the working buffer 64 KiB), so
// offsets that game data picks wrap inside the memory instead of leaving it; block copies that lie
// inside both memories take a plain memcpy.
//
// Two addressings (the layouts differ only in how bytes and halves sit in a word):
//   emulated: the byte at a lies at host offset a ^ 3, the 16-bit value at even a at a ^ 2;
//   raw:      host offset a as it is (words, and the 16-bit host elements some commands use).
// A 16-bit access at an odd address reads or writes the two host bytes at (a ^ 2) and the one after
// it, as a plain unaligned access would, wrapping at the memory's end.
#include <cstdint>
#include <cstring>

namespace orvo_rsp {

constexpr uint32_t RDRAM_BYTES = 0x800000;
constexpr uint32_t SPMEM_BYTES = 0x1000;
constexpr uint32_t ABUF_BYTES = 0x10000;

struct Mem {
  uint8_t* base;
  uint32_t mask;  // size - 1; sizes are powers of two

  uint8_t* at(uint32_t host) const { return base + (host & mask); }

  // Raw (host-order) access.
  uint16_t raw16(uint32_t host) const {
    host &= mask;
    if ((host & 1) == 0) {
      uint16_t v;
      std::memcpy(&v, base + host, 2);
      return v;
    }
    return uint16_t(base[host] | base[(host + 1) & mask] << 8);
  }
  void set_raw16(uint32_t host, uint16_t v) const {
    host &= mask;
    if ((host & 1) == 0) {
      std::memcpy(base + host, &v, 2);
      return;
    }
    base[host] = uint8_t(v);
    base[(host + 1) & mask] = uint8_t(v >> 8);
  }
  uint32_t raw32(uint32_t host) const {
    host &= mask;
    if ((host & 3) == 0) {
      uint32_t v;
      std::memcpy(&v, base + host, 4);
      return v;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= uint32_t(base[(host + i) & mask]) << (8 * i);
    return v;
  }
  void set_raw32(uint32_t host, uint32_t v) const {
    host &= mask;
    if ((host & 3) == 0) {
      std::memcpy(base + host, &v, 4);
      return;
    }
    for (uint32_t i = 0; i < 4; ++i) base[(host + i) & mask] = uint8_t(v >> (8 * i));
  }

  // Emulated access.
  uint8_t u8(uint32_t a) const { return base[(a ^ 3) & mask]; }
  void set_u8(uint32_t a, uint8_t v) const { base[(a ^ 3) & mask] = v; }
  int16_t s16(uint32_t a) const { return int16_t(raw16(a ^ 2)); }
  void set_s16(uint32_t a, int16_t v) const { set_raw16(a ^ 2, uint16_t(v)); }

  // Zeroes n host bytes from host offset start, wrapping.
  void clear(uint32_t start, uint32_t n) const {
    start &= mask;
    if (n > mask + 1) n = mask + 1;
    uint32_t first = n < mask + 1 - start ? n : mask + 1 - start;
    std::memset(base + start, 0, first);
    if (n > first) std::memset(base, 0, n - first);
  }
};

// Copies n host bytes from src (host offset s) to dst (host offset d), both wrapping. Overlapping
// ranges of one memory copy as memmove does.
inline void copy_raw(const Mem& dst, uint32_t d, const Mem& src, uint32_t s, uint32_t n) {
  d &= dst.mask;
  s &= src.mask;
  if (uint64_t(d) + n <= uint64_t(dst.mask) + 1 && uint64_t(s) + n <= uint64_t(src.mask) + 1) {
    std::memmove(dst.base + d, src.base + s, n);
    return;
  }
  if (dst.base == src.base && d > s) {
    for (uint32_t i = n; i-- > 0;) dst.base[(d + i) & dst.mask] = src.base[(s + i) & src.mask];
  } else {
    for (uint32_t i = 0; i < n; ++i) dst.base[(d + i) & dst.mask] = src.base[(s + i) & src.mask];
  }
}

inline int16_t clamp16(int32_t v) {
  return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
inline int16_t clamp16_64(int64_t v) {
  return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}
// 32-bit products and sums that wrap as the hardware's do (signed overflow is undefined in C++).
inline int32_t wrap_mul(int32_t a, int32_t b) {
  return int32_t(uint32_t(a) * uint32_t(b));
}
inline int32_t wrap_add(int32_t a, int32_t b) {
  return int32_t(uint32_t(a) + uint32_t(b));
}
inline int32_t wrap_sub(int32_t a, int32_t b) {
  return int32_t(uint32_t(a) - uint32_t(b));
}

}  // namespace orvo_rsp
