// The memory map: the machine's memories, the access interface, the handler tables and memory_init.
#include <cstring>

#include "core/core_state.h"
#include "core/machine_hooks.h"
#include "core/memory/memory.h"
#include "core/rcp/rcp.h"
#include "core/rom.h"
#include "core/run_control.h"

alignas(64) uint32_t rdram[RDRAM_SIZE / 4];
alignas(64) uint32_t SP_MEM[2 * SP_MEM_SIZE / 4];
uint8_t PIF_RAM[PIF_RAM_SIZE];
uint64_t rcp_lag_counter = 0;

uint32_t access_address = 0;
uint32_t access_word = 0;
uint8_t access_byte = 0;
uint16_t access_hword = 0;
uint64_t access_dword = 0;
uint64_t* access_result = nullptr;

MemHandler read_handlers_32[MEM_SEGMENTS];
MemHandler read_handlers_8[MEM_SEGMENTS];
MemHandler read_handlers_16[MEM_SEGMENTS];
MemHandler read_handlers_64[MEM_SEGMENTS];
MemHandler write_handlers_32[MEM_SEGMENTS];
MemHandler write_handlers_8[MEM_SEGMENTS];
MemHandler write_handlers_16[MEM_SEGMENTS];
MemHandler write_handlers_64[MEM_SEGMENTS];

extern "C" uint32_t* CORE_RDRAM;

void core_do_nothing() {}

namespace {

struct Family {
  MemHandler r32, r8, r16, r64, w32, w8, w16, w64;
};

#define QN_FAMILY(x) \
  Family { read_##x, read_##x##b, read_##x##h, read_##x##d, write_##x, write_##x##b, write_##x##h, write_##x##d }

const Family unmapped{read_nothing,    read_nothingb,   read_nothingh,   read_nothingd,
                      core_do_nothing, core_do_nothing, core_do_nothing, core_do_nothing};

// Installs a family on KSEG0 segment `seg` (0x8000-0x9FFF) and on its KSEG1 mirror.
void map_kseg(uint32_t seg, const Family& f) {
  for (uint32_t s : {seg, seg + 0x2000}) {
    read_handlers_32[s] = f.r32;
    read_handlers_8[s] = f.r8;
    read_handlers_16[s] = f.r16;
    read_handlers_64[s] = f.r64;
    write_handlers_32[s] = f.w32;
    write_handlers_8[s] = f.w8;
    write_handlers_16[s] = f.w16;
    write_handlers_64[s] = f.w64;
  }
}

void build_map() {
  const Family nomem = QN_FAMILY(nomem);
  for (uint32_t s = 0; s < MEM_SEGMENTS; ++s) {
    read_handlers_32[s] = nomem.r32;
    read_handlers_8[s] = nomem.r8;
    read_handlers_16[s] = nomem.r16;
    read_handlers_64[s] = nomem.r64;
    write_handlers_32[s] = nomem.w32;
    write_handlers_8[s] = nomem.w8;
    write_handlers_16[s] = nomem.w16;
    write_handlers_64[s] = nomem.w64;
  }
  for (uint32_t s = 0x8000; s < 0xA000; ++s) map_kseg(s, unmapped);

  for (uint32_t s = 0x8000; s < 0x8080; ++s) map_kseg(s, QN_FAMILY(rdram));
  map_kseg(0x83F0, QN_FAMILY(rdramreg));
  map_kseg(0x8400, QN_FAMILY(rsp_mem));
  map_kseg(0x8404, QN_FAMILY(rsp_reg));
  map_kseg(0x8408, QN_FAMILY(rsp));
  map_kseg(0x8410, QN_FAMILY(dp));
  map_kseg(0x8420, QN_FAMILY(dps));
  map_kseg(0x8430, QN_FAMILY(mi));
  map_kseg(0x8440, QN_FAMILY(vi));
  map_kseg(0x8450, QN_FAMILY(ai));
  map_kseg(0x8460, QN_FAMILY(pi));
  map_kseg(0x8470, QN_FAMILY(ri));
  map_kseg(0x8480, QN_FAMILY(si));
  map_kseg(0x8800, Family{read_flashram_status, read_flashram_statusb, read_flashram_statush,
                          read_flashram_statusd, core_do_nothing, core_do_nothing, core_do_nothing,
                          core_do_nothing});
  map_kseg(0x8801, Family{read_nothing, read_nothingb, read_nothingh, read_nothingd, write_flashram_command,
                          write_flashram_commandb, write_flashram_commandh, write_flashram_commandd});

  // Only whole 64 KiB segments of the ROM itself are mapped (not the SD cartridge's space behind it),
  // and never more than the cartridge window below the PIF.
  uint64_t rom_segments = rom ? rom_size >> 16 : 0;
  if (rom_segments > 0xFC0) rom_segments = 0xFC0;
  const Family rom_family{read_rom, read_romb, read_romh, read_romd,
                          core_do_nothing, core_do_nothing, core_do_nothing, core_do_nothing};
  for (uint32_t i = 0; i < rom_segments; ++i) {
    map_kseg(0x9000 + i, rom_family);
    write_handlers_32[0xB000 + i] = write_rom;
  }
  map_kseg(0x9FC0, QN_FAMILY(pif));
}

}  // namespace

int memory_init() {
  frame_counter = 0;
  lag_count = 0;

  build_map();

  std::memset(rdram, 0, sizeof rdram);
  std::memset(SP_MEM, 0, sizeof SP_MEM);
  std::memset(PIF_RAM, 0, sizeof PIF_RAM);
  rcp_init();
  rom_write_latch = 0;

  if (g_core && g_core->config && core_cfg().use_summercart) {
    map_kseg(0x9FFF, QN_FAMILY(sc_reg));
    summercart_reset_buffer();
  }

  flashram_reset_state();

  fb_regions[0].address = 0;
  fast_memory = 1;
  fb_first_report = 1;
  std::memset(fb_page_flags, 0, sizeof fb_page_flags);

  if (g_core) core_log_info("memory initialized");
  return 0;
}

void core_publish_memory(CoreCtx& ctx) {
  ctx.rdram = rdram;
  ctx.rdram_register = reinterpret_cast<uint32_t*>(&rdram_register);
  ctx.pi_register = reinterpret_cast<uint32_t*>(&pi_register);
  ctx.MI_register = reinterpret_cast<uint32_t*>(&MI_register);
  ctx.sp_register = reinterpret_cast<uint32_t*>(&sp_register);
  ctx.si_register = reinterpret_cast<uint32_t*>(&si_register);
  ctx.vi_register = reinterpret_cast<uint32_t*>(&vi_register);
  ctx.rsp_register = reinterpret_cast<uint32_t*>(&rsp_register);
  ctx.ri_register = reinterpret_cast<uint32_t*>(&ri_register);
  ctx.ai_register = reinterpret_cast<uint32_t*>(&ai_register);
  ctx.dpc_register = reinterpret_cast<uint32_t*>(&dpc_register);
  ctx.dps_register = reinterpret_cast<uint32_t*>(&dps_register);
  ctx.SP_DMEM = SP_DMEM;
  ctx.SP_IMEM = SP_IMEM;
  ctx.PIF_RAM = PIF_RAM;
  ctx.rcp_lag_counter = &rcp_lag_counter;
  CORE_RDRAM = rdram;
}
