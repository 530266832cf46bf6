#pragma once
// Small cartridge images built in the test: a valid header, a boot program of MIPS words, and the
// other byte orders and compressed forms of the same image.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <libdeflate.h>
#include <lz4frame.h>

namespace rom_fixture {

struct Spec {
  std::string name = "DEMO ROM";
  uint16_t country = 'E';  // low byte the letter, high byte file byte 0x3F
  uint32_t crc1 = 0x12345678;
  size_t size = 0x2000;
  std::vector<uint32_t> boot;  // words from offset 0x40; default: an endless jump to itself
};

inline void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}

// Native (big-endian, .z64) image.
inline std::vector<uint8_t> make(const Spec& s) {
  std::vector<uint8_t> b(s.size, 0);
  b[0] = 0x80, b[1] = 0x37, b[2] = 0x12, b[3] = 0x40;
  put_be32(b, 0x08, 0x80000400);
  put_be32(b, 0x10, s.crc1);
  put_be32(b, 0x14, 0xCAFEF00D);
  put_be32(b, 0x18, 0xFFFFFFFF);  // reserved, cleared by loading
  std::memset(&b[0x20], ' ', 20);
  std::memcpy(&b[0x20], s.name.data(), std::min<size_t>(s.name.size(), 20));
  put_be32(b, 0x34, 0xFFFFFFFF);
  b[0x3E] = uint8_t(s.country & 0xFF);
  b[0x3F] = uint8_t(s.country >> 8);
  std::vector<uint32_t> boot = s.boot;
  if (boot.empty()) boot = {0x09000010, 0};  // j 0xA4000040; nop
  for (size_t i = 0; i < boot.size(); ++i) put_be32(b, 0x40 + 4 * i, boot[i]);
  for (size_t i = 0x1000; i + 3 < b.size(); i += 4) put_be32(b, i, uint32_t(i * 2654435761u));
  return b;
}

inline std::vector<uint8_t> to_v64(std::vector<uint8_t> b) {
  for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  return b;
}

inline std::vector<uint8_t> to_n64(std::vector<uint8_t> b) {
  for (size_t i = 0; i + 3 < b.size(); i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
  return b;
}

inline std::vector<uint8_t> gzip(const std::vector<uint8_t>& in) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::vector<uint8_t> out(libdeflate_gzip_compress_bound(c, in.size()));
  out.resize(libdeflate_gzip_compress(c, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

inline std::vector<uint8_t> lz4(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(LZ4F_compressFrameBound(in.size(), nullptr));
  out.resize(LZ4F_compressFrame(out.data(), out.size(), in.data(), in.size(), nullptr));
  return out;
}

inline std::filesystem::path write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

inline std::vector<uint8_t> read(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

// A few MIPS encodings for boot programs.
namespace mips {
inline uint32_t lui(int rt, uint16_t imm) { return 0x3C000000u | uint32_t(rt) << 16 | imm; }
inline uint32_t ori(int rt, int rs, uint16_t imm) { return 0x34000000u | uint32_t(rs) << 21 | uint32_t(rt) << 16 | imm; }
inline uint32_t sw(int rt, int16_t off, int base) {
  return 0xAC000000u | uint32_t(base) << 21 | uint32_t(rt) << 16 | uint16_t(off);
}
inline uint32_t lw(int rt, int16_t off, int base) {
  return 0x8C000000u | uint32_t(base) << 21 | uint32_t(rt) << 16 | uint16_t(off);
}
inline uint32_t addiu(int rt, int rs, int16_t imm) {
  return 0x24000000u | uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint16_t(imm);
}
inline uint32_t addu(int rd, int rs, int rt) { return uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint32_t(rd) << 11 | 0x21; }
// Branch by a word offset from the delay slot.
inline uint32_t bne_by(int rs, int rt, int16_t off) {
  return 0x14000000u | uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint16_t(off);
}
// Branch from word `at` to word `target` of the same program.
inline uint32_t bne(int rs, int rt, size_t at, size_t target) {
  return 0x14000000u | uint32_t(rs) << 21 | uint32_t(rt) << 16 | uint16_t(int16_t(int(target) - int(at) - 1));
}
// An endless jump to the address of this word (in SP DMEM, where the boot code runs).
inline uint32_t j_self(size_t word_index) { return 0x08000000u | ((0xA4000040u + 4u * uint32_t(word_index)) & 0x0FFFFFFF) >> 2; }
constexpr uint32_t nop = 0;

// Builds a read-buttons command block at RDRAM 0x1000, then forever: SI write of the block, SI read of
// the answers to 0x2000, s0 += the answer, s0 stored at 0x3000, a delay loop. Every pass is one
// controller poll.
inline std::vector<uint32_t> poll_program() {
  constexpr int r0 = 0, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, s0 = 16;
  std::vector<uint32_t> p = {
      lui(t0, 0xA000),
      lui(t1, 0xFF01), ori(t1, t1, 0x0401), sw(t1, 0x1000, t0),  // filler, tx 1, rx 4, read buttons
      sw(r0, 0x1004, t0),                                         // the answer
      lui(t1, 0xFE00), sw(t1, 0x1008, t0),                        // end of commands
      ori(t1, r0, 1), sw(t1, 0x103C, t0),                         // control byte: process
      lui(t2, 0xA480),                                            // SI registers
  };
  const size_t loop = p.size();
  p.insert(p.end(), {
                        ori(t1, r0, 0x1000), sw(t1, 0x00, t2),                    // SI DRAM address
                        lui(t3, 0x1FC0), ori(t3, t3, 0x07C0), sw(t3, 0x10, t2),   // SI write 64B
                        ori(t1, r0, 0x2000), sw(t1, 0x00, t2), sw(t3, 0x04, t2),  // SI read 64B
                        lw(t4, 0x2004, t0), addu(s0, s0, t4), sw(s0, 0x3000, t0),
                        lui(t5, 0x0002), addiu(t5, t5, -1), bne_by(t5, r0, -2), nop,
                    });
  p.push_back(j_self(loop));
  p.push_back(nop);
  return p;
}
}  // namespace mips

}  // namespace rom_fixture
