/*
 * Turns combo lists into the bytes of the combo file and back. Both serializers append through one
 * record writer, so a single combo and a whole list share the same layout. Reading goes the other
 * way: combos_parse walks the buffer, hands the rest of it to combo_parse and moves on by the size
 * that returns, until the bytes run out or a record fails.
 */
#include "plugins/input/combo_file.h"

namespace {

// Lowest byte first whatever the machine's byte order: 0x01020304 is stored as 04 03 02 01.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get_u32(const uint8_t* p) {
  // Each byte is widened before its shift, since a plain p[3] << 24 would be done in signed int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void append_record(std::vector<uint8_t>& out, const InputCombo& combo) {
  // The name must hold no zero byte, because the parser ends it at the first one.
  out.insert(out.end(), combo.name.begin(), combo.name.end());
  out.push_back(0);
  put_u32(out, static_cast<uint32_t>(combo.samples.size()));
  for (uint32_t s : combo.samples) put_u32(out, s);
}

}  // namespace

std::vector<uint8_t> combo_serialize(const InputCombo& combo) {
  std::vector<uint8_t> out;
  append_record(out, combo);
  return out;
}

std::vector<uint8_t> combos_serialize(const std::vector<InputCombo>& combos) {
  std::vector<uint8_t> out;
  for (const InputCombo& c : combos) append_record(out, c);
  return out;
}

ComboParse combo_parse(std::span<const uint8_t> bytes) {
  ComboParse r;
  size_t i = 0;
  while (i < bytes.size() && bytes[i] != 0) ++i;
  // No terminator was found; empty input ends here too. Past this test the subtraction below
  // cannot wrap.
  if (i == bytes.size()) {
    r.error = "Malformed name.";
    return r;
  }
  const size_t after_name = bytes.size() - i - 1;
  if (after_name < 4) {
    r.error = "Malformed sample size.";
    return r;
  }
  const uint64_t count = get_u32(bytes.data() + i + 1);
  // Compared in 64 bits against what is there before anything is allocated: a crafted count cannot
  // wrap past the check nor ask for gigabytes.
  const uint64_t left = after_name - 4;
  if (count > left / 4) {
    r.error = "Malformed samples.";
    return r;
  }
  r.combo.name.assign(reinterpret_cast<const char*>(bytes.data()), i);
  r.combo.samples.resize(static_cast<size_t>(count));
  const uint8_t* p = bytes.data() + i + 5;
  for (size_t k = 0; k < count; ++k) r.combo.samples[k] = get_u32(p + 4 * k);
  // Name, zero byte, count and samples: a name of 2 bytes with 2 samples takes 2 + 5 + 8 = 15
  // bytes.
  r.size = i + 5 + static_cast<size_t>(count) * 4;
  return r;
}

CombosParse combos_parse(std::span<const uint8_t> bytes) {
  CombosParse r;
  size_t offset = 0;
  while (offset < bytes.size()) {
    ComboParse one = combo_parse(bytes.subspan(offset));
    if (!one.error.empty()) {
      r.combos.clear();
      r.error = std::move(one.error);
      return r;
    }
    r.combos.push_back(std::move(one.combo));
    // A parsed record takes at least 5 bytes, so the loop always moves forward.
    offset += one.size;
  }
  return r;
}
