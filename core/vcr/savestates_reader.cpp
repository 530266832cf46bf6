// The savestate reader. Everything read from the image is checked, and every question asked, before
// anything reaches the machine: a refused load leaves the machine, the event queue, the movie engine
// and the SD card as they were. The blocks are applied in layout order (see savestates_writer.cpp).
#include <cstring>
#include <string>

#include "core/core_state.h"
#include "core/dma/dma.h"
#include "core/flashram.h"
#include "core/interrupt/interrupt.h"
#include "core/memory/memory.h"
#include "core/rcp/rcp.h"
#include "core/r4300/ops_cop1.h"
#include "core/r4300/r4300.h"
#include "core/rom.h"
#include "core/summercart.h"
#include "core/tlb/tlb.h"
#include "core/vcr/file_buffer.h"
#include "core/vcr/savestates.h"
#include "core/vcr/services.h"
#include "core/vcr/vcr_engine.h"

bool old_savestate_loaded = false;
uint8_t st_finished_si_dma = 0;

namespace {

namespace L = st_layout;

constexpr uint32_t EXCEPTION_VECTOR = 0x80000180u;
// The RDP's command addresses and the other DMA pointers are 24-bit bus addresses.
constexpr uint32_t BUS_ADDRESS_MASK = 0xFFFFFF;

uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

template <typename T>
T get_block(const std::vector<uint8_t>& image, size_t offset) {
  T v;
  std::memcpy(&v, image.data() + offset, sizeof v);
  return v;
}

// A DMA address the machine or a plugin follows without clamping, as the bus sees it, must lie in
// RDRAM. The engines that clamp (PI, SP) are checked too: a file must not rely on their clamping.
bool bus_address_valid(uint32_t address) { return (address & BUS_ADDRESS_MASK) < RDRAM_SIZE; }

bool dma_addresses_valid(const std::vector<uint8_t>& image) {
  const auto pi = get_block<pi_register_t>(image, L::PI_REGS);
  const auto sp = get_block<sp_register_t>(image, L::SP_REGS);
  const auto ai = get_block<ai_register_t>(image, L::AI_REGS);
  const auto dpc = get_block<dpc_register_t>(image, L::DPC_REGS);
  const auto vi = get_block<vi_register_t>(image, L::VI_REGS);
  return bus_address_valid(pi.pi_dram_addr_reg) && bus_address_valid(sp.sp_dram_addr_reg) &&
         bus_address_valid(ai.ai_dram_addr) && bus_address_valid(dpc.dpc_start) &&
         bus_address_valid(dpc.dpc_end) && bus_address_valid(dpc.dpc_current) &&
         bus_address_valid(vi.vi_origin);
}

bool is_compressed(const std::vector<uint8_t>& b) {
  static constexpr uint8_t LZ4_MAGIC[4] = {0x04, 0x22, 0x4D, 0x18};
  if (b.size() >= 4 && std::memcmp(b.data(), LZ4_MAGIC, 4) == 0) return true;
  return b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B;
}

// The program counter must be an instruction address.
bool pc_valid(uint32_t pc) { return (pc & 3) == 0; }

std::string printable(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (p[i] >= 0x20 && p[i] < 0x7F) ? char(p[i]) : '?';
  return s;
}

const char* unfreeze_reason(CoreResult r) {
  switch (r) {
    case CoreResult::vcr_invalid_format: return "the savestate freeze buffer format is invalid.";
    case CoreResult::vcr_invalid_frame: return "the savestate frame is outside the bounds of the movie.";
    case CoreResult::vcr_not_from_this_movie: return "the savestate is not from this movie.";
    default: return "an unknown error has occured.";
  }
}

bool ask(const char* id, const std::string& text) { return g_core->show_ask_dialog(id, text.c_str(), "Savestate", true); }

uint32_t current_address() {
  if (pure_interpreter_on && !recompiler_on) return pure_address;
  return PC ? uint32_t(PC->addr) : 0;
}

void apply_machine(const std::vector<uint8_t>& image) {
  const uint8_t* d = image.data();
  std::memcpy(&rdram_register, d + L::RDRAM_REGS, sizeof rdram_register);
  if (rdram_register.rdram_device_manuf & L::SI_EVENT_MARKER) {
    rdram_register.rdram_device_manuf &= ~L::SI_EVENT_MARKER;
    st_finished_si_dma = 1;
  }
  std::memcpy(&MI_register, d + L::MI_REGS, sizeof MI_register);
  std::memcpy(&pi_register, d + L::PI_REGS, sizeof pi_register);
  std::memcpy(&sp_register, d + L::SP_REGS, sizeof sp_register);
  std::memcpy(&rsp_register, d + L::RSP_REGS, sizeof rsp_register);
  std::memcpy(&si_register, d + L::SI_REGS, sizeof si_register);
  std::memcpy(&vi_register, d + L::VI_REGS, sizeof vi_register);
  std::memcpy(&ri_register, d + L::RI_REGS, sizeof ri_register);
  std::memcpy(&ai_register, d + L::AI_REGS, sizeof ai_register);
  std::memcpy(&dpc_register, d + L::DPC_REGS, sizeof dpc_register);
  std::memcpy(&dps_register, d + L::DPS_REGS, sizeof dps_register);
  std::memcpy(rdram, d + L::RDRAM, RDRAM_SIZE);
  std::memcpy(SP_DMEM, d + L::DMEM, SP_MEM_SIZE);
  std::memcpy(SP_IMEM, d + L::IMEM, SP_MEM_SIZE);
  std::memcpy(PIF_RAM, d + L::PIF, PIF_RAM_SIZE);
  flashram_load_state(d + L::FLASHRAM);
  std::memcpy(tlb_lookup_read, d + L::TLB_READ, L::TLB_TABLE_ENTRIES * 4);
  std::memcpy(tlb_lookup_write, d + L::TLB_WRITE, L::TLB_TABLE_ENTRIES * 4);
  ll_bit = get_u32(d + L::LL_BIT);
  std::memcpy(gpr, d + L::GPR, sizeof gpr);
  for (int i = 0; i < 32; ++i) cop0[i] = get_u32(d + L::COP0 + 8 * i);
  std::memcpy(&lo, d + L::LO, 8);
  std::memcpy(&hi, d + L::HI, 8);
  std::memcpy(fpr, d + L::FPR, sizeof fpr);
  fcr0 = get_u32(d + L::FCR0);
  fcr31 = get_u32(d + L::FCR31);
  // What the engines derive from Status and FCR31 follows the loaded registers.
  r4300_set_fpr_views((core_Status & CP0_STATUS_FR) != 0);
  fpu_rounding_mode = r4300_ops::fpu_mode_for(fcr31);
  std::memcpy(tlb_e, d + L::TLB_ENTRIES, sizeof tlb_e);

  const uint32_t pc = get_u32(d + L::PC);
  if (pure_interpreter_on && !recompiler_on) {
    pure_address = pc;
  } else {
    std::memset(invalid_pages, 1, sizeof invalid_pages);
    jump_request_address = pc;
    core_jump_to_address();
  }
  next_interrupt = get_u32(d + L::NEXT_EVENT);
  next_vi = get_u32(d + L::NEXT_VI);
  vi_field = get_u32(d + L::VI_FIELD);
}

}  // namespace

namespace {

void do_load(const SavestateTask& task, std::vector<uint8_t>* consumable) {
  st_finished_si_dma = 0;
  auto refuse = [&](CoreResult result) {
    if (task.callback) task.callback({result, task.job, task.medium, task.path, task.buffer}, {});
  };

  std::vector<uint8_t> file;
  const std::vector<uint8_t>* bytes = &task.buffer;
  if (task.medium == CoreSTMedium::Path) {
    // A file far larger than any image is not read into memory at all.
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(task.path, ec);
    if (!ec && size > L::IMAGE_MAX + L::IMAGE_MAX / 64) return refuse(CoreResult::st_decompression_error);
    file = read_file_buffer(task.path);
    bytes = &file;
  } else if (task.medium != CoreSTMedium::Memory) {
    return refuse(CoreResult::st_not_found);
  }
  if (bytes->empty()) return refuse(CoreResult::st_not_found);

  // An uncompressed image (every memory savestate) is read where it is, without a copy.
  std::vector<uint8_t> decompressed;
  const std::vector<uint8_t>* source = bytes;
  if (is_compressed(*bytes)) {
    decompressed = auto_decompress(*bytes, L::IMAGE_RESERVE, L::IMAGE_MAX);
    source = &decompressed;
    if (decompressed.empty()) return refuse(CoreResult::st_decompression_error);
  } else if (bytes->size() > L::IMAGE_MAX) {
    return refuse(CoreResult::st_decompression_error);
  }
  const std::vector<uint8_t>& image = *source;
  // Shorter than the fixed part and an empty event block: not an image at all.
  if (image.size() < L::EVENTS + 4) {
    core_log_error("[Savestates] The savestate is too short ({} bytes)", image.size());
    return refuse(CoreResult::st_decompression_error);
  }

  if (!task.ignore_warnings && std::memcmp(image.data(), rom_md5_text, 32) != 0) {
    const std::string text = fmt::format(
        "The savestate was created on a rom with hash {}, but is being loaded on another rom.\r\nThe emulator "
        "may crash. Are you sure you want to continue?",
        printable(image.data(), 32));
    if (!ask("CORE_DLG_ST_HASH_MISMATCH", text)) return refuse(CoreResult::res_cancelled);
  }

  const auto si = get_block<si_register_t>(image, L::SI_REGS);
  if (!si_registers_valid(&si) || !flashram_state_valid(image.data() + L::FLASHRAM) ||
      !dma_addresses_valid(image) || !pc_valid(get_u32(image.data() + L::PC))) {
    core_log_error("[Savestates] The savestate holds register values outside the machine's limits");
    return refuse(CoreResult::st_invalid_registers);
  }

  size_t events = 0;
  bool terminated = false;
  for (; events < L::EVENT_PAIRS_MAX; ++events) {
    const size_t at = L::EVENTS + 8 * events;
    if (at + 4 > image.size()) break;
    if (get_u32(image.data() + at) == EVENT_QUEUE_END) {
      terminated = true;
      break;
    }
    if (at + 8 > image.size()) break;
  }
  if (!terminated) return refuse(CoreResult::st_event_queue_too_long);
  const size_t events_size = 8 * events + 4;
  size_t at = L::EVENTS + events_size;

  // The movie block: an image without one (a hash-only image) counts as present = 0.
  const uint32_t present = at + 4 <= image.size() ? get_u32(image.data() + at) : 0;
  at = std::min(at + 4, image.size());
  const CoreVCRTask movie_task = vcr_get_task();
  if (present) {
    if (image.size() - at < 20) return refuse(CoreResult::st_decompression_error);
    MovieFreezeBlock block;
    block.size = get_u32(image.data() + at);
    block.uid = get_u32(image.data() + at + 4);
    block.current_sample = get_u32(image.data() + at + 8);
    block.current_vi = get_u32(image.data() + at + 12);
    block.length_samples = get_u32(image.data() + at + 16);
    at += 20;
    const uint64_t samples_size = (uint64_t(block.length_samples) + 1) * 4;
    if (samples_size > image.size() - at) {
      core_log_error("[Savestates] The movie block runs past the end of the savestate");
      return refuse(CoreResult::st_decompression_error);
    }
    block.samples.resize(size_t(block.length_samples) + 1);
    for (size_t i = 0; i < block.samples.size(); ++i) block.samples[i].value = get_u32(image.data() + at + 4 * i);
    at += size_t(samples_size);
    const CoreResult r = vcr_unfreeze(block, task.movie_run);
    // The movie run the load was asked for is over: nothing of it is applied.
    if (r == CoreResult::res_cancelled) return refuse(r);
    if (r != CoreResult::res_ok && !task.ignore_warnings && movie_task != CoreVCRTask::task_idle) {
      const std::string text = std::string("Failed to restore movie, ") + unfreeze_reason(r) +
                               " Loading the savestate might desynchronize the movie.\r\nAre you sure you "
                               "want to continue?";
      if (!ask("CORE_DLG_ST_UNFREEZE_WARNING", text)) return refuse(CoreResult::res_cancelled);
    }
  } else if (task.movie_run && vcr_run_is_over(task.movie_run)) {
    return refuse(CoreResult::res_cancelled);
  } else if (!task.ignore_warnings &&
             (movie_task == CoreVCRTask::task_recording || movie_task == CoreVCRTask::task_playback)) {
    if (!ask("CORE_DLG_ST_NOT_FROM_MOVIE",
             "The savestate is not from a movie. Loading it might desynchronize the movie.\r\nAre you sure you "
             "want to continue?")) {
      return refuse(CoreResult::res_cancelled);
    }
  }

  const size_t remaining = image.size() - at;
  core_log_trace("[Savestates] {} bytes remaining", remaining);
  const uint8_t* screen = nullptr;
  uint32_t screen_w = 0, screen_h = 0;
  if (remaining >= 4 && std::memcmp(image.data() + at, L::SCREEN_MAGIC, 4) == 0) {
    core_log_trace("[Savestates] Restoring screen buffer...");
    if (remaining >= 12) {
      screen_w = get_u32(image.data() + at + 4);
      screen_h = get_u32(image.data() + at + 8);
    }
    // In 64 bits: a crafted width and height must not wrap past the size check.
    const uint64_t need = uint64_t(screen_w) * screen_h * 4;
    if (remaining < 12 || screen_w > L::SCREEN_SIDE_MAX || screen_h > L::SCREEN_SIDE_MAX ||
        need > remaining - 12) {
      core_log_error("[Savestates] Not enough space left in buffer for screen buffer");
    } else {
      screen = image.data() + at + 12;
    }
  }

  // Every check has passed: from here on the load is applied.
  // The queue is rebuilt at its absolute counts, relative to the loaded Count.
  const uint32_t count_before = core_Count;
  core_Count = get_u32(image.data() + L::COP0 + 8 * CP0_COUNT);
  if (!load_eventqueue_infos(image.data() + L::EVENTS, events_size)) {
    core_Count = count_before;
    return refuse(CoreResult::st_event_queue_too_long);
  }
  if (task.medium == CoreSTMedium::Path && core_cfg().use_summercart) {
    const std::filesystem::path side = savestates_sd_side_file(task.path);
    std::error_code ec;
    if (std::filesystem::is_regular_file(side, ec)) {
      summercart_load_sd_state(side);
    } else {
      core_log_warn("[Savestates] No SD-card state saved with {}", core_path_text(task.path));
    }
  }

  apply_machine(image);

  if (screen && g_core->qve_available() && !vcr_is_seeking()) {
    int32_t w = 0, h = 0;
    g_core->get_video_size(&w, &h);
    if (uint32_t(w) == screen_w && uint32_t(h) == screen_h) g_core->load_screen(const_cast<uint8_t*>(screen));
  }

  g_core->callbacks.load_state();
  if (task.callback) {
    if (consumable && &image == consumable) {
      // The image is the task's own buffer, which the callback also receives as its copy of the
      // request: moved there rather than copied, and handed over as the image too.
      const CoreSTCallbackInfo info{CoreResult::res_ok, task.job, task.medium, task.path, std::move(*consumable)};
      task.callback(info, info.buffer);
    } else {
      task.callback({CoreResult::res_ok, task.job, task.medium, task.path, task.buffer}, image);
    }
  }

  // An image taken at the exception vector: the poll in progress ends early, and the pure interpreter
  // must not take a branch whose delay slot the image interrupted.
  const bool pure = pure_interpreter_on && !recompiler_on;
  const uint32_t pc = current_address();
  if (pure && pure_address == EXCEPTION_VECTOR) {
    old_savestate_loaded = true;
    state_loaded_at_vector = 1;
  } else if (pc == EXCEPTION_VECTOR) {
    old_savestate_loaded = true;
    if (!recompiler_on) state_loaded_at_vector = 1;
  } else {
    old_savestate_loaded = false;
  }
  last_addr = pc;
}

}  // namespace

void savestates_do_load(const SavestateTask& task) { do_load(task, nullptr); }

void savestates_do_load_consuming(SavestateTask& task) { do_load(task, &task.buffer); }
