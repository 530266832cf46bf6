// The RCP's device register blocks (RDRAM interface, PI, MI, SP, SI, VI, SP PC, RI, AI, DP command,
// DP span). The core context publishes a pointer to each and savestates store each as raw bytes, so
// field order and sizes below are a stored format: never reorder, never pad differently.
//
// Owned by core/rcp/; emulation thread only. The handler families (read_mi ... write_sid) are wired
// into the memory map by memory_init.
#pragma once

#include <cstdint>

#include "core/memory/handler_family.h"

struct rdram_register_t {
  uint32_t rdram_config, rdram_device_id, rdram_delay, rdram_mode, rdram_ref_interval, rdram_ref_row,
      rdram_ras_interval, rdram_min_interval, rdram_addr_select, rdram_device_manuf;
};
static_assert(sizeof(rdram_register_t) == 40);

struct pi_register_t {
  uint32_t pi_dram_addr_reg, pi_cart_addr_reg, pi_rd_len_reg, pi_wr_len_reg, pi_status_reg;
  uint32_t pi_bsd_dom1_lat_reg, pi_bsd_dom1_pwd_reg, pi_bsd_dom1_pgs_reg, pi_bsd_dom1_rls_reg;
  uint32_t pi_bsd_dom2_lat_reg, pi_bsd_dom2_pwd_reg, pi_bsd_dom2_pgs_reg, pi_bsd_dom2_rls_reg;
};
static_assert(sizeof(pi_register_t) == 52);

struct MI_register_t {
  uint32_t w_mi_init_mode_reg;  // last value written (not addressable)
  uint32_t mi_init_mode_reg;    // MI_MODE as read
  uint8_t init_length, init_mode, ebus_test_mode, rdram_reg_mode;
  uint32_t mi_version_reg;
  uint32_t mi_intr_reg;
  uint32_t mi_intr_mask_reg;    // as read
  uint32_t w_mi_intr_mask_reg;  // last value written
  uint8_t SP_intr_mask, SI_intr_mask, AI_intr_mask, VI_intr_mask, PI_intr_mask, DP_intr_mask;
  uint8_t pad[2];
};
static_assert(sizeof(MI_register_t) == 36);

struct sp_register_t {
  uint32_t sp_mem_addr_reg, sp_dram_addr_reg, sp_rd_len_reg, sp_wr_len_reg;
  uint32_t w_sp_status_reg;  // last value written
  uint32_t sp_status_reg;    // as read
  uint8_t halt, broke, dma_busy, dma_full, io_full, single_step, intr_break;
  uint8_t signal0, signal1, signal2, signal3, signal4, signal5, signal6, signal7;
  uint8_t pad;
  uint32_t sp_dma_full_reg, sp_dma_busy_reg, sp_semaphore_reg;
};
static_assert(sizeof(sp_register_t) == 52);

struct si_register_t {
  uint32_t si_dram_addr, si_pif_addr_rd64b, si_pif_addr_wr64b, si_stat;
};
static_assert(sizeof(si_register_t) == 16);

struct vi_register_t {
  uint32_t vi_status, vi_origin, vi_width, vi_v_intr, vi_current, vi_burst, vi_v_sync, vi_h_sync,
      vi_leap, vi_h_start, vi_v_start, vi_v_burst, vi_x_scale, vi_y_scale;
  uint32_t vi_delay;  // the VI period in CPU cycles (not addressable; set by the VI service)
};
static_assert(sizeof(vi_register_t) == 60);

struct rsp_register_t {
  uint32_t rsp_pc, rsp_ibist;
};
static_assert(sizeof(rsp_register_t) == 8);

struct ri_register_t {
  uint32_t ri_mode, ri_config, ri_current_load, ri_select, ri_refresh, ri_latency, ri_rerror, ri_werror;
};
static_assert(sizeof(ri_register_t) == 32);

struct ai_register_t {
  uint32_t ai_dram_addr, ai_len, ai_control, ai_status, ai_dacrate, ai_bitrate;
  // Two-entry buffer queue (not addressable).
  uint32_t next_delay, next_len, current_delay, current_len;
};
static_assert(sizeof(ai_register_t) == 40);

struct dpc_register_t {
  uint32_t dpc_start, dpc_end, dpc_current;
  uint32_t w_dpc_status;  // last value written
  uint32_t dpc_status;    // as read
  uint8_t xbus_dmem_dma, freeze, flush, start_gclk, tmem_busy, pipe_busy, cmd_busy, cbuf_busy, dma_busy,
      end_valid, start_valid;
  uint8_t pad;
  uint32_t dpc_clock, dpc_bufbusy, dpc_pipebusy, dpc_tmem;
};
static_assert(sizeof(dpc_register_t) == 48);

struct dps_register_t {
  uint32_t dps_tbist, dps_test_mode, dps_buftest_addr, dps_buftest_data;
};
static_assert(sizeof(dps_register_t) == 16);

// The eleven blocks, in the order of the core context.
extern rdram_register_t rdram_register;
extern pi_register_t pi_register;
extern MI_register_t MI_register;
extern sp_register_t sp_register;
extern si_register_t si_register;
extern vi_register_t vi_register;
extern rsp_register_t rsp_register;
extern ri_register_t ri_register;
extern ai_register_t ai_register;
extern dpc_register_t dpc_register;
extern dps_register_t dps_register;

// Where every unassigned register offset leads (shared by all blocks).
extern uint32_t register_scratch;

// MI_INTR bits (also the MI_INTR_MASK bit order).
inline constexpr uint32_t MI_INTR_SP = 0x01;
inline constexpr uint32_t MI_INTR_SI = 0x02;
inline constexpr uint32_t MI_INTR_AI = 0x04;
inline constexpr uint32_t MI_INTR_VI = 0x08;
inline constexpr uint32_t MI_INTR_PI = 0x10;
inline constexpr uint32_t MI_INTR_DP = 0x20;

inline constexpr uint32_t MI_VERSION_VALUE = 0x02020102;

// SP_STATUS read bits used outside the SP block.
inline constexpr uint32_t SP_STATUS_HALT = 0x001;
inline constexpr uint32_t SP_STATUS_BROKE = 0x002;
inline constexpr uint32_t SP_STATUS_SIG1 = 0x100;
inline constexpr uint32_t SP_STATUS_SIG2 = 0x200;
inline constexpr uint32_t SP_STATUS_INTR_BREAK = 0x040;

inline constexpr uint32_t SI_STATUS_INTERRUPT = 0x1000;
inline constexpr uint32_t PI_STATUS_DMA_BUSY = 0x1;
inline constexpr uint32_t PI_STATUS_IO_BUSY = 0x2;
inline constexpr uint32_t AI_STATUS_FULL = 0x80000000;
inline constexpr uint32_t AI_STATUS_BUSY = 0x40000000;
inline constexpr uint32_t VI_STATUS_SERRATE = 0x40;

// VI timing kept by the VI service: the Count at which the next VI is due, and the field (0 or 1).
extern uint32_t next_vi;
extern uint32_t vi_field;

// Graphics-task counters: frame_counted is cleared at every VI so a frame is counted once per VI.
extern uint8_t frame_counted;
extern uint64_t frame_counter;
extern uint8_t frame_skipped;

// Zeroes every block (MI_VERSION excepted, and the VI period left as it is) and fills the blocks'
// pointer tables. Called by memory_init.
void rcp_init();

// Applies the value last written to SP_STATUS (may run an RSP task) / to MI_INTR_MASK.
void update_SP();
void update_MI_intr_mask();

// Handler families of the register blocks.
QN_HANDLER_FAMILY(rdramreg)
QN_HANDLER_FAMILY(rsp_reg)
QN_HANDLER_FAMILY(rsp)
QN_HANDLER_FAMILY(dp)
QN_HANDLER_FAMILY(dps)
QN_HANDLER_FAMILY(mi)
QN_HANDLER_FAMILY(vi)
QN_HANDLER_FAMILY(ai)
QN_HANDLER_FAMILY(pi)
QN_HANDLER_FAMILY(ri)
QN_HANDLER_FAMILY(si)
