#include "plugins/video/gbi_crc.h"

namespace {
uint32_t table[256];
bool table_ready = false;
}  // namespace

void crc32_init_table() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  table_ready = true;
}

uint32_t crc32_update(uint32_t seed, const uint8_t* data, uint32_t length) {
  if (length == 0) return 0;
  if (!table_ready) crc32_init_table();
  uint32_t h = seed;
  for (uint32_t i = 0; i < length; ++i) h = (h >> 8) ^ table[(data[i] ^ h) & 0xFF];
  return h ^ seed;
}

uint32_t crc32_update_tlut(uint32_t seed, const uint8_t* entries, uint32_t count) {
  if (count == 0) return 0;
  if (!table_ready) crc32_init_table();
  uint32_t h = seed;
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t b = 0; b < 2; ++b) h = (h >> 8) ^ table[(entries[i * 8 + b] ^ h) & 0xFF];
  return h ^ seed;
}
