// The register blocks' storage and pointer tables, and the blocks that are plain storage: the RDRAM
// interface, SP PC, DP span and RI.
#include <cstring>

#include "core/rcp/rcp_internal.h"

// Holds the register blocks and builds, for each one, a table that turns a segment offset into a
// pointer to the word behind it. rcp_init clears the blocks and then fills the tables; until it
// has run the table entries are null, so no handler may be called before it. The blocks without
// side effects are served here directly from their tables, while the others use the same tables
// from their own load and store functions.
rdram_register_t rdram_register;
pi_register_t pi_register;
MI_register_t MI_register;
sp_register_t sp_register;
si_register_t si_register;
vi_register_t vi_register;
rsp_register_t rsp_register;
ri_register_t ri_register;
ai_register_t ai_register;
dpc_register_t dpc_register;
dps_register_t dps_register;

// One word shared by the blocks: a value stored at an unassigned RI offset, for instance, is read
// back at an unassigned offset of another block too.
uint32_t register_scratch = 0;
uint32_t next_vi = 0;
uint32_t vi_field = 0;
uint8_t frame_counted = 0;
uint64_t frame_counter = 0;
uint8_t frame_skipped = 0;

RegTable rdramreg_table, rsp_reg_table, rsp_table, dp_table, dps_table, mi_table, vi_table, ai_table, pi_table,
    ri_table, si_table;

// Resets the whole table, so rcp_map_word calls must come after it. The words are reached by
// stepping from first_word, so word_count may not run past a contiguous row of 32-bit fields. Word
// 3 goes to offset 0x0C; offsets 0x0D to 0x0F stay on the scratch word.
void rcp_fill_table(RegTable& t, uint32_t* first_word, int word_count) {
  for (auto& p : t) p = &register_scratch;
  for (int i = 0; i < word_count; ++i) t[i * 4] = first_word + i;
}

void rcp_map_word(RegTable& t, uint32_t offset, uint32_t* word) { t[offset] = word; }

void rcp_init() {
  std::memset(&rdram_register, 0, sizeof rdram_register);
  std::memset(&pi_register, 0, sizeof pi_register);
  std::memset(&MI_register, 0, sizeof MI_register);
  std::memset(&sp_register, 0, sizeof sp_register);
  std::memset(&si_register, 0, sizeof si_register);
  // The VI period word is the VI service's: left as it is.
  uint32_t vi_delay = vi_register.vi_delay;
  std::memset(&vi_register, 0, sizeof vi_register);
  vi_register.vi_delay = vi_delay;
  std::memset(&rsp_register, 0, sizeof rsp_register);
  std::memset(&ri_register, 0, sizeof ri_register);
  std::memset(&ai_register, 0, sizeof ai_register);
  std::memset(&dpc_register, 0, sizeof dpc_register);
  std::memset(&dps_register, 0, sizeof dps_register);
  // Has to follow the memset of the block, which would wipe it.
  MI_register.mi_version_reg = MI_VERSION_VALUE;
  register_scratch = 0;

  // Registers in address order; the contiguous blocks map word i to offset 4i.
  rcp_fill_table(rdramreg_table, &rdram_register.rdram_config, 10);
  rcp_fill_table(rsp_table, &rsp_register.rsp_pc, 2);
  rcp_fill_table(dps_table, &dps_register.dps_tbist, 4);
  rcp_fill_table(ri_table, &ri_register.ri_mode, 8);
  rcp_fill_table(pi_table, &pi_register.pi_dram_addr_reg, 13);
  // Stops at 14 words so that vi_delay, the next field, stays unreachable; the 6 for AI likewise
  // leaves out the buffer queue.
  rcp_fill_table(vi_table, &vi_register.vi_status, 14);
  rcp_fill_table(ai_table, &ai_register.ai_dram_addr, 6);

  // With a count of 0 the null pointer is never used; this only points the table at the scratch
  // word. MI needs single mappings because its written words and flag bytes lie between the
  // readable registers.
  rcp_fill_table(mi_table, nullptr, 0);
  rcp_map_word(mi_table, 0x00, &MI_register.mi_init_mode_reg);
  rcp_map_word(mi_table, 0x04, &MI_register.mi_version_reg);
  rcp_map_word(mi_table, 0x08, &MI_register.mi_intr_reg);
  rcp_map_word(mi_table, 0x0C, &MI_register.mi_intr_mask_reg);

  // Only the first four words are contiguous: w_sp_status_reg comes next in the struct, and offset
  // 0x10 must lead to sp_status_reg instead.
  rcp_fill_table(rsp_reg_table, &sp_register.sp_mem_addr_reg, 4);
  rcp_map_word(rsp_reg_table, 0x10, &sp_register.sp_status_reg);
  rcp_map_word(rsp_reg_table, 0x14, &sp_register.sp_dma_full_reg);
  rcp_map_word(rsp_reg_table, 0x18, &sp_register.sp_dma_busy_reg);
  rcp_map_word(rsp_reg_table, 0x1C, &sp_register.sp_semaphore_reg);

  rcp_fill_table(si_table, nullptr, 0);
  rcp_map_word(si_table, 0x00, &si_register.si_dram_addr);
  rcp_map_word(si_table, 0x04, &si_register.si_pif_addr_rd64b);
  rcp_map_word(si_table, 0x10, &si_register.si_pif_addr_wr64b);
  rcp_map_word(si_table, 0x18, &si_register.si_stat);

  rcp_fill_table(dp_table, &dpc_register.dpc_start, 3);
  rcp_map_word(dp_table, 0x0C, &dpc_register.dpc_status);
  rcp_map_word(dp_table, 0x10, &dpc_register.dpc_clock);
  rcp_map_word(dp_table, 0x14, &dpc_register.dpc_bufbusy);
  rcp_map_word(dp_table, 0x18, &dpc_register.dpc_pipebusy);
  rcp_map_word(dp_table, 0x1C, &dpc_register.dpc_tmem);
}

// ---- Plain blocks ----
namespace {
// The table is a template argument because the handlers take block functions of a fixed signature,
// which leaves no parameter to pass it in.
template <RegTable& T>
uint32_t plain_block_load(uint32_t off, RegWidth) {
  return plain_load(T, off);
}
template <RegTable& T>
void plain_block_store(uint32_t off, uint32_t value, uint32_t mask, RegWidth) {
  plain_store(T, off, value, mask);
}
}  // namespace

QN_RCP_HANDLERS(rdramreg, plain_block_load<rdramreg_table>, plain_block_store<rdramreg_table>)
QN_RCP_HANDLERS(rsp, plain_block_load<rsp_table>, plain_block_store<rsp_table>)
QN_RCP_HANDLERS(dps, plain_block_load<dps_table>, plain_block_store<dps_table>)
QN_RCP_HANDLERS(ri, plain_block_load<ri_table>, plain_block_store<ri_table>)
