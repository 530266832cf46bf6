#include "core/vcr/cheats.h"

#include <cstring>
#include <fstream>
#include <mutex>

#include "core/vcr/vcr_log.h"

namespace {

// Positions within a cheat line: "TTAAAAAA VVVV".
constexpr size_t line_min_length = 13;
constexpr size_t type_pos = 0;
constexpr size_t address_pos = 2;
constexpr size_t address_digits = 6;
constexpr size_t separator_pos = 8;
constexpr size_t value_pos = 9;
constexpr size_t value_pos_shifted = 10;
constexpr size_t value_digits = 4;

// The engine's state. The lock is re-entrant and taken by every operation for its whole duration;
// the compiled operations run while it is held and touch only RDRAM and the GS-button query.
std::recursive_mutex g_cheat_mutex;
std::vector<CoreCheat> g_base_list;
std::stack<std::vector<CoreCheat>> g_layers;

uint8_t* g_rdram = nullptr;
size_t g_rdram_size = 0;
bool (*g_gs_button)() = nullptr;

bool gs_button_held() { return g_gs_button && g_gs_button(); }

// Emulated byte a lives at host byte a XOR 3.
bool byte_offset(uint32_t address, size_t& offset) {
  offset = (address & cheat_address_mask) ^ 3;
  return g_rdram && offset < g_rdram_size;
}

// Emulated half-word a lives in the host half-word at byte a XOR 2, which is a misaligned access for
// an odd a (recorded cheats rely on that). At 0x7FFFFD it would reach past the end of RDRAM and is
// never made.
bool half_offset(uint32_t address, size_t& offset) {
  offset = (address & cheat_address_mask) ^ 2;
  return g_rdram && offset + 2 <= g_rdram_size;
}

void write_byte(uint32_t address, uint8_t value) {
  size_t off;
  if (byte_offset(address, off)) g_rdram[off] = value;
}

void write_half(uint32_t address, uint16_t value) {
  size_t off;
  if (half_offset(address, off)) std::memcpy(g_rdram + off, &value, 2);
}

// A test whose memory cannot be read gives `otherwise`: false for equality, true for difference.
bool byte_equals(uint32_t address, uint8_t value, bool otherwise) {
  size_t off;
  if (!byte_offset(address, off)) return otherwise;
  return g_rdram[off] == value;
}

bool half_equals(uint32_t address, uint16_t value, bool otherwise) {
  size_t off;
  if (!half_offset(address, off)) return otherwise;
  uint16_t v;
  std::memcpy(&v, g_rdram + off, 2);
  return v == value;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Up to max_digits hexadecimal digits from pos, stopping at the first other character or the line's end.
uint32_t read_hex(std::string_view line, size_t pos, size_t max_digits) {
  uint32_t v = 0;
  for (size_t i = pos; i < line.size() && i < pos + max_digits; ++i) {
    int d = hex_digit(line[i]);
    if (d < 0) break;
    v = (v << 4) | uint32_t(d);
  }
  return v;
}

using Instruction = std::pair<std::function<bool()>, bool>;

Instruction byte_write_op(uint32_t address, uint8_t value) {
  return {[=] {
            write_byte(address, value);
            return true;
          },
          false};
}

struct SerialSetup {
  uint32_t count = 0;
  uint32_t address_step = 0;
  uint32_t value_step = 0;
};

// Appends the operation of one code type; false for a code type that does not exist.
bool compile_operation(std::string_view type, uint32_t address, uint16_t value,
                       std::vector<Instruction>& out) {
  const uint8_t low = static_cast<uint8_t>(value);
  if (type == "80" || type == "A0") {
    out.push_back(byte_write_op(address, low));
  } else if (type == "81" || type == "A1") {
    out.push_back({[=] {
                     write_half(address, value);
                     return true;
                   },
                   false});
  } else if (type == "88") {
    out.push_back({[=] {
                     if (gs_button_held()) write_byte(address, low);
                     return true;
                   },
                   false});
  } else if (type == "89") {
    out.push_back({[=] {
                     if (gs_button_held()) write_half(address, value);
                     return true;
                   },
                   false});
  } else if (type == "D0") {
    out.push_back({[=] { return byte_equals(address, low, false); }, true});
  } else if (type == "D1") {
    out.push_back({[=] { return half_equals(address, value, false); }, true});
  } else if (type == "D2") {
    out.push_back({[=] { return !byte_equals(address, low, false); }, true});
  } else if (type == "D3") {
    out.push_back({[=] { return !half_equals(address, value, false); }, true});
  } else {
    return false;
  }
  return true;
}

std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// cht_compile with at most `budget` instructions: a code that needs more fails like a bad one.
bool compile_code(std::string_view code, CoreCheat& out, size_t budget) {
  CoreCheat fresh;
  bool serial_next = false;
  SerialSetup serial;
  size_t start = 0;
  while (start <= code.size()) {
    size_t lf = code.find('\n', start);
    std::string_view line =
        code.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    start = lf == std::string_view::npos ? code.size() + 1 : lf + 1;

    if (line.size() < line_min_length || line[0] == '-' || line[0] == '$') {
      vcr_log_info("[GS] Line skipped");
      continue;
    }
    size_t vpos = line[separator_pos] == ' ' ? value_pos : value_pos_shifted;
    if (hex_digit(line[address_pos]) < 0 || hex_digit(line[vpos]) < 0) return false;
    uint32_t address = read_hex(line, address_pos, address_digits);
    uint16_t value = static_cast<uint16_t>(read_hex(line, vpos, value_digits));

    if (serial_next) {
      // The line after a 50 code gives the start address and value, whatever its own code type.
      serial_next = false;
      if (serial.count > budget - fresh.instructions.size()) {
        vcr_log_error("[GS] Too many instructions (at most {} in one code or cheat file)", cheat_max_instructions);
        return false;
      }
      vcr_log_info("[GS] Compiling {} serial byte writes...", serial.count);
      for (uint32_t i = 0; i < serial.count; ++i) {
        uint32_t a = (address + i * serial.address_step) & cheat_address_mask;
        uint8_t v = static_cast<uint8_t>(value + i * serial.value_step);
        fresh.instructions.push_back(byte_write_op(a, v));
      }
      continue;
    }
    std::string_view type = line.substr(type_pos, 2);
    if (type == "50") {
      serial_next = true;
      serial.count = (address >> 8) & 0xFF;
      serial.address_step = address & 0xFF;
      serial.value_step = value;
      continue;
    }
    if (fresh.instructions.size() >= budget) {
      vcr_log_error("[GS] Too many instructions (at most {} in one code or cheat file)", cheat_max_instructions);
      return false;
    }
    if (!compile_operation(type, address, value, fresh.instructions)) {
      vcr_log_error("[GS] Illegal instruction {}\n", type);
      return false;
    }
  }
  fresh.code = std::string(code);
  out = std::move(fresh);
  return true;
}

}  // namespace

bool cht_compile(std::string_view code, CoreCheat& out) { return compile_code(code, out, cheat_max_instructions); }

bool cht_read_from_file(const std::filesystem::path& path, std::vector<CoreCheat>& cheats) {
  std::ifstream in(path, std::ios::binary);
  auto shown = path.u8string();
  if (!in) {
    vcr_log_error("cht_read_from_file failed to open file {}", std::string(shown.begin(), shown.end()));
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  in.seekg(0, std::ios::beg);
  if (end < 0 || uint64_t(end) > cheat_file_max_size) {
    vcr_log_error("cht_read_from_file: {} is not a readable file of at most {} bytes; not read",
                  std::string(shown.begin(), shown.end()), cheat_file_max_size);
    return false;
  }
  std::string text(size_t(end), '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));

  std::vector<CoreCheat> read;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos) lf = text.size();
    // Read as text on every target: a CR that ends a line is not part of it.
    std::string_view line = strip_cr(std::string_view(text).substr(start, lf - start));
    start = lf + 1;
    if (line.size() >= 2 && line.substr(0, 2) == "--") {
      CoreCheat cheat;
      cheat.name = std::string(line.substr(2));
      read.push_back(std::move(cheat));
    } else if (!line.empty() && !read.empty()) {
      read.back().code += fmt::format("{}\n", line);
    }
  }
  size_t budget = cheat_max_instructions;
  for (auto& cheat : read) {
    std::string name = cheat.name;
    std::string code = cheat.code;
    compile_code(code, cheat, budget);
    budget -= cheat.instructions.size();
    cheat.name = std::move(name);
  }
  cheats = std::move(read);
  return true;
}

std::string cht_write_to_string() {
  std::lock_guard lock(g_cheat_mutex);
  std::string text;
  for (const auto& cheat : g_base_list) text += fmt::format("--{}\n{}\n", cheat.name, cheat.code);
  return text;
}

void cht_get_stack(std::stack<std::vector<CoreCheat>>& out) {
  std::lock_guard lock(g_cheat_mutex);
  out = g_layers;
}

void cht_get_list(std::vector<CoreCheat>& out) {
  std::lock_guard lock(g_cheat_mutex);
  out = g_layers.empty() ? g_base_list : g_layers.top();
}

void cht_set_list(const std::vector<CoreCheat>& list) {
  std::lock_guard lock(g_cheat_mutex);
  if (!g_layers.empty()) {
    vcr_log_warn("cht_set_list ignored due to cheat stack not being empty");
    return;
  }
  g_base_list = list;
}

void cht_layer_push(const std::vector<CoreCheat>& list) {
  std::lock_guard lock(g_cheat_mutex);
  vcr_log_info("cht_layer_push pushing {} cheats", list.size());
  g_layers.push(list);
}

void cht_layer_pop() {
  std::lock_guard lock(g_cheat_mutex);
  if (!g_layers.empty()) g_layers.pop();
}

void cht_execute() {
  std::lock_guard lock(g_cheat_mutex);
  const auto& active = g_layers.empty() ? g_base_list : g_layers.top();
  for (const auto& cheat : active) {
    if (!cheat.active) continue;
    // A failed test skips the next instruction; a skipped test skips its own next one as well.
    bool run = true;
    for (const auto& [op, conditional] : cheat.instructions) run = run ? op() : !conditional;
  }
}

void cht_attach_rdram(uint32_t* words, size_t size_bytes) {
  std::lock_guard lock(g_cheat_mutex);
  g_rdram = reinterpret_cast<uint8_t*>(words);
  g_rdram_size = words ? size_bytes : 0;
}

void cht_set_gs_button_query(bool (*query)()) {
  std::lock_guard lock(g_cheat_mutex);
  g_gs_button = query;
}
