#pragma once
// The reflected CRC-32 (0xEDB88320) of the microcode detection and the texture cache.
#include <cstdint>

void crc32_init_table();
// 0 for length 0; otherwise the CRC from `seed`, XORed with `seed` at the end.
uint32_t crc32_update(uint32_t seed, const uint8_t* data, uint32_t length);
// The same over bytes 0 and 1 of each of `count` 8-byte entries.
uint32_t crc32_update_tlut(uint32_t seed, const uint8_t* entries, uint32_t count);
