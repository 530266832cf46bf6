#pragma once
// MD5 (RFC 1321), used for the ROM hash that savestates compare.
#include <cstdint>

struct md5_context {
  uint32_t state[4];
  uint64_t length;  // bytes hashed so far
  uint8_t block[64];
};

void md5_init(md5_context* ctx);
// A length of 0 or less does nothing.
void md5_update(md5_context* ctx, const uint8_t* data, int32_t length);
void md5_final(md5_context* ctx, uint8_t digest[16]);
