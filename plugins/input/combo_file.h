// The combos file "combos.cmb": a plain run of records (name bytes, a zero byte, a little-endian
// 32-bit sample count, then the samples as little-endian 32-bit words), no header and nothing after
// the last record. An empty list is an empty file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plugins/input/controller_window.h"

inline constexpr const char* k_combos_file = "combos.cmb";

std::vector<uint8_t> combo_serialize(const InputCombo& combo);
std::vector<uint8_t> combos_serialize(const std::vector<InputCombo>& combos);

// One record from the start of bytes. On success `error` is empty and `size` is the bytes it took
// (what follows is left for the next record); otherwise `error` says which field is cut short.
struct ComboParse {
  InputCombo combo;
  size_t size = 0;
  std::string error;
};
ComboParse combo_parse(std::span<const uint8_t> bytes);

// The whole file. A record that does not parse fails the whole file: `error` holds its text and
// `combos` is empty, so that a caller can keep what it had instead of taking a partial list.
struct CombosParse {
  std::vector<InputCombo> combos;
  std::string error;
};
CombosParse combos_parse(std::span<const uint8_t> bytes);
