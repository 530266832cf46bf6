// The trace log's writers, buffer and file. Formatting is by hand into one static buffer (only the FPU
// values go through "%f"), so tracing every instruction costs little more than the formatting itself.
#include "core/r4300/tracelog.h"

#include <cstdio>
#include <cstring>

#include "core/core_state.h"
#include "core/r4300/blocks.h"
#include "core/r4300/disasm.h"
#include "core/r4300/hooks.h"
#include "core/r4300/r4300.h"
#include "core/r4300/r4300_requests.h"

// Turns each traced instruction into a text line or a 16-byte record in one static buffer and
// writes that buffer to a file in large pieces. A hook passes address and word to trace, which
// picks the writer; the writer decodes the word, appends its fields at the cursor and lets
// after_record decide whether to flush. Starting and stopping go through r4300_request, so buffer,
// cursor and file need no lock, and only this flag is atomic.
std::atomic<uint8_t> tracelog_active{0};

namespace {

constexpr size_t BUFFER_SIZE = 65536;
// Every record is shorter than this: the buffer is written out once fewer bytes than this are left.
constexpr size_t RECORD_MAX = 512;
constexpr char HEX[] = "0123456789abcdef";

uint8_t tracelog_binary = 0;
std::FILE* tracelog_file = nullptr;
char tracelog_buffer[BUFFER_SIZE];
char* tracelog_cursor = tracelog_buffer;

// Binary mode keeps line ends and binary records byte for byte as they were buffered.
std::FILE* open_for_writing(const std::filesystem::path& path) {
#ifdef _WIN32
  // The wide name as it is: a narrow code page cannot hold every file name.
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

// Resetting the cursor drops whatever is still buffered, so callers flush first.
void close_file() {
  if (tracelog_file != nullptr) std::fclose(tracelog_file);
  tracelog_file = nullptr;
  tracelog_cursor = tracelog_buffer;
}

// Writes out the buffer. A file that cannot take it ends the log (reported once), so nothing is ever
// written to a stream that failed.
void flush() {
  const size_t n = static_cast<size_t>(tracelog_cursor - tracelog_buffer);
  // Reset before the early return, so bytes buffered without an open file are discarded.
  tracelog_cursor = tracelog_buffer;
  if (n == 0 || tracelog_file == nullptr) return;
  if (std::fwrite(tracelog_buffer, 1, n, tracelog_file) != n) {
    core_log_error("[Core] trace log: writing failed; the log is stopped");
    tracelog_active = 0;
    close_file();
  }
}

// The put functions do not check bounds; this test does it for them. The buffer is flushed from
// 65024 bytes on, so the next record starts with more than RECORD_MAX bytes free.
void after_record() {
  if (static_cast<size_t>(tracelog_cursor - tracelog_buffer) >= BUFFER_SIZE - RECORD_MAX) flush();
}

void start_now(const std::filesystem::path& path, bool binary) {
  // A running log is finished before the new file is opened, so a failed open leaves no log
  // running at all.
  if (tracelog_file != nullptr) {
    tracelog_active = 0;
    flush();
    close_file();
  }
  std::FILE* f = open_for_writing(path);
  if (f == nullptr) {
    core_log_error("[Core] trace log: cannot open \"{}\" for writing; no log is written", core_path_text(path));
    tracelog_active = 0;
    return;
  }
  tracelog_binary = binary ? 1 : 0;
  tracelog_file = f;
  tracelog_cursor = tracelog_buffer;
  // Set before the rebuild, because block build reads this flag. The pure interpreter's hook tests
  // it on each call and needs no rebuild.
  tracelog_active = 1;
  // Every page is rebuilt with the trace hook at its next entry.
  if (!pure_interpreter_on) blocks_recompile(0xFFFFFFFF);
}

// Blocks are not rebuilt here: a hook still in a record finds the flag clear and just runs the
// real body.
void stop_now() {
  tracelog_active = 0;
  flush();
  close_file();
}

// ---- Text pieces -------------------------------------------------------------------------------------
inline void put(char c) { *tracelog_cursor++ = c; }
inline void put_text(const char* s) {
  while (*s) *tracelog_cursor++ = *s++;
}
inline void put_hex32(uint32_t v) {
  for (int shift = 28; shift >= 0; shift -= 4) put(HEX[(v >> shift) & 15]);
}
inline uint32_t low(unsigned r) { return static_cast<uint32_t>(gpr[r & 31]); }
// Copies the raw bits through the current FPU view, without converting the value.
inline uint32_t bits(unsigned f) {
  uint32_t v;
  std::memcpy(&v, fpr_single[f & 31], 4);
  return v;
}
void put_gpr(unsigned r) {
  put_text(disasm_gpr_names[r & 31]);
  put('=');
  put_hex32(low(r));
}
// The register number always has two digits, as in f07=.
void put_fpr(unsigned f) {
  float v;
  std::memcpy(&v, fpr_single[f & 31], 4);
  put('f');
  put(static_cast<char>('0' + (f & 31) / 10));
  put(static_cast<char>('0' + (f & 31) % 10));
  put('=');
  char text[RECORD_MAX / 2];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(v));
  put_text(text);
}
void put_address(uint32_t a) {
  put('@');
  put('=');
  put_hex32(a);
}

struct Fields {
  unsigned rs, rt, rd;
  uint32_t address;  // low(rs) + the sign-extended immediate
};
// Register values are read as they stand now, so this must run before the instruction does. With
// 0x80001000 in rs and an immediate of 0xFFFC the address is 0x80000FFC.
Fields fields_of(uint32_t word) {
  Fields f;
  f.rs = (word >> 21) & 31;
  f.rt = (word >> 16) & 31;
  f.rd = (word >> 11) & 31;
  f.address = low(f.rs) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF)));
  return f;
}

// The two source values of the binary record, by operand format.
void binary_values(int format, uint32_t word, uint32_t& first, uint32_t& second) {
  const Fields f = fields_of(word);
  // COP1 words keep fs in the bits of rd and ft in those of rt.
  const unsigned fs = f.rd, ft = f.rt;
  // Formats without source values leave both at zero, so the record keeps its size.
  first = second = 0;
  switch (format) {
    case 2: case 3: case 5: case 9: first = low(f.rs); break;
    case 12: case 14: case 18: first = low(f.rt); break;
    case 6: case 16: case 17: first = low(f.rs); second = low(f.rt); break;
    case 7: case 19: first = f.address; break;
    case 8: first = f.address; second = low(f.rt); break;
    case 13: case 21: first = bits(fs); break;
    case 15: first = low(f.rd); break;
    case 20: first = f.address; second = bits(ft); break;
    case 22: case 23: first = bits(fs); second = bits(ft); break;
    default: break;
  }
}

// Groups the formats exactly as binary_values does; a change to one switch belongs in the other
// too. Register 0 is left out, since it always reads as zero, and a register used as both sources
// is printed once. Stores print the value before the address, whereas the binary record holds the
// address first.
void text_values(int format, uint32_t word) {
  const Fields f = fields_of(word);
  const unsigned fs = f.rd, ft = f.rt;
  switch (format) {
    case 2: case 3: case 5: case 9:
      if (f.rs != 0) put_gpr(f.rs);
      break;
    case 12: case 14: case 18:
      if (f.rt != 0) put_gpr(f.rt);
      break;
    case 6: case 16: case 17:
      if (f.rs != 0) put_gpr(f.rs);
      if (f.rt != 0 && f.rt != f.rs) {
        put(',');
        put_gpr(f.rt);
      }
      break;
    case 7: case 19:
      put_address(f.address);
      break;
    case 8:
      if (f.rt != 0) {
        put_gpr(f.rt);
        put(',');
      }
      put_address(f.address);
      break;
    case 13: case 21:
      put_fpr(fs);
      break;
    case 15:
      if (f.rd != 0) put_gpr(f.rd);
      break;
    case 20:
      put_fpr(ft);
      put(',');
      put_address(f.address);
      break;
    case 22: case 23:
      put_fpr(fs);
      if (ft != fs) {
        put(',');
        put_fpr(ft);
      }
      break;
    default:
      break;
  }
}

// Shifting gives little-endian output on any host: 0x12345678 is written as 78 56 34 12.
void put_le32(uint32_t v) {
  for (int k = 0; k < 4; k++) put(static_cast<char>((v >> (8 * k)) & 0xFF));
}

void trace(uint32_t address, uint32_t word) {
  if (tracelog_binary)
    core_tracelog_write_binary(address, word);
  else
    core_tracelog_write_text(address, word);
}

}  // namespace

void core_tracelog_write_binary(uint32_t address, uint32_t word) {
  DisasmInstr d;
  disasm_decode(word, d);
  uint32_t first, second;
  binary_values(d.format, word, first, second);
  put_le32(address);
  put_le32(word);
  put_le32(first);
  put_le32(second);
  after_record();
}

void core_tracelog_write_text(uint32_t address, uint32_t word) {
  DisasmInstr d;
  disasm_decode(word, d);
  put_hex32(address);
  put(':');
  put(' ');
  put_hex32(word);
  put(' ');
  char* const text_start = tracelog_cursor;
  // The all-zero word is a shift of register 0 by its encoding, so it is named here instead of
  // being disassembled.
  if (word == 0) {
    put_text("nop");
  } else {
    put_text(disasm_mnemonic(d));
    put(' ');
    // The operands are written straight into the buffer, and the returned end becomes the new
    // cursor.
    tracelog_cursor = disasm_operands(tracelog_cursor, d, address);
  }
  const long k = static_cast<long>(tracelog_cursor - text_start);
  // Pads short disassembly with tabs so that the values roughly line up. For "nop" k is 3, and n
  // rises until 2 + 4n reaches 20, giving 5 tabs; k = 20 gives one tab, and longer text gets none.
  if (k <= 20) {
    long n = 1;
    while (k - 1 + 4 * n < 20) n++;
    for (long t = 0; t < n; t++) put('\t');
  }
  put(';');
  // The mark # shows that the instruction runs in a delay slot.
  if (in_delay_slot) put('#');
  text_values(d.format, word);
  put('\n');
  after_record();
}

void core_tracelog_hook_pure() {
  if (tracelog_active) trace(pure_address, pure_opcode);
}

void core_tracelog_hook_cached() {
  CoreInstrRecord* const r = PC;
  if (tracelog_active) trace(static_cast<uint32_t>(r->addr), static_cast<uint32_t>(r->opcode));
  // Runs whether or not the log is active, because this hook stands in for the record's body.
  // Tracing comes first so that the source values are logged before the instruction can overwrite
  // them.
  r->traced_body();
}

void core_tracelog_start(const std::filesystem::path& path, bool binary, bool) {
  // The path is captured by value, as the request may run after the caller's path is gone.
  r4300_request([path, binary] { start_now(path, binary); });
}

void core_tracelog_stop() { r4300_request(stop_now); }

bool core_tracelog_active() { return tracelog_active != 0; }

void core_tracelog_flush() {
  flush();
  // Tested again because a failed write in flush closes the file. Otherwise the log stays open and
  // can go on.
  if (tracelog_file != nullptr) std::fflush(tracelog_file);
}
