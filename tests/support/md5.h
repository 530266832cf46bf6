#pragma once
// The core's MD5 as a hex string, for comparing with md5sum's output.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "core/md5.h"

namespace test_md5 {

inline std::string hex(std::span<const uint8_t> data) {
  md5_context ctx;
  md5_init(&ctx);
  // The core hashes in int32-sized pieces.
  for (size_t off = 0; off < data.size(); off += 0x40000000) {
    size_t n = std::min<size_t>(data.size() - off, 0x40000000);
    md5_update(&ctx, data.data() + off, static_cast<int32_t>(n));
  }
  uint8_t d[16];
  md5_final(&ctx, d);
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace test_md5
