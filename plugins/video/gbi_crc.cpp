#include "plugins/video/gbi_crc.h"

namespace {
// table[0] is the byte-at-a-time table; table[k] advances a byte's CRC over k further zero bytes,
// so eight bytes are taken in one step (the same values as byte by byte).
uint32_t table[8][256];
bool table_ready = false;

uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

void crc32_init_table() {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) table[k][i] = (table[k - 1][i] >> 8) ^ table[0][table[k - 1][i] & 0xFF];
  table_ready = true;
}

uint32_t crc32_update(uint32_t seed, const uint8_t* data, uint32_t length) {
  if (length == 0) return 0;
  if (!table_ready) crc32_init_table();
  uint32_t h = seed;
  for (; length >= 8; length -= 8, data += 8) {
    const uint32_t one = load_le32(data) ^ h, two = load_le32(data + 4);
    h = table[7][one & 0xFF] ^ table[6][(one >> 8) & 0xFF] ^ table[5][(one >> 16) & 0xFF] ^ table[4][one >> 24] ^
        table[3][two & 0xFF] ^ table[2][(two >> 8) & 0xFF] ^ table[1][(two >> 16) & 0xFF] ^ table[0][two >> 24];
  }
  for (uint32_t i = 0; i < length; ++i) h = (h >> 8) ^ table[0][(data[i] ^ h) & 0xFF];
  return h ^ seed;
}

uint32_t crc32_update_tlut(uint32_t seed, const uint8_t* entries, uint32_t count) {
  if (count == 0) return 0;
  if (!table_ready) crc32_init_table();
  uint32_t h = seed;
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t b = 0; b < 2; ++b) h = (h >> 8) ^ table[0][(entries[i * 8 + b] ^ h) & 0xFF];
  return h ^ seed;
}
