#pragma once
// An 8 MiB RDRAM for the cheat tests, laid out as the core keeps it (host-order words).
#include <cstdint>
#include <vector>

#include "core/vcr/cheats.h"

namespace vcr_test {

struct Rdram {
  static constexpr size_t size = 0x800000;
  std::vector<uint32_t> words = std::vector<uint32_t>(size / 4, 0);
  Rdram() { cht_attach_rdram(words.data(), size); }
  ~Rdram() { cht_attach_rdram(nullptr, 0); }
  uint8_t* host() { return reinterpret_cast<uint8_t*>(words.data()); }
  // The console's byte at emulated address a.
  uint8_t& byte(uint32_t a) { return host()[a ^ 3]; }
};

}  // namespace vcr_test
