// The savestate writer and the compression of savestate files. The blocks are appended in layout
// order (see st_layout in savestates.h); savestates_reader.cpp reads them in the same order.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <mutex>

#include <libdeflate.h>
#include <lz4frame.h>

#include "core/core_state.h"
#include "core/dma/dma.h"
#include "core/flashram.h"
#include "core/interrupt/interrupt.h"
#include "core/memory/memory.h"
#include "core/rcp/rcp.h"
#include "core/r4300/r4300.h"
#include "core/rom.h"
#include "core/summercart.h"
#include "core/tlb/tlb.h"
#include "core/vcr/file_buffer.h"
#include "core/vcr/savestates.h"
#include "core/vcr/savestates_copy.h"
#include "core/vcr/savestates_worker.h"
#include "core/vcr/services.h"

static_assert(std::endian::native == std::endian::little, "the image stores the host's little-endian values");

// Every block of the image is in the host's storage form, so the layout must hold without gaps.
static_assert(st_layout::MI_REGS == st_layout::RDRAM_REGS + sizeof(rdram_register_t));
static_assert(st_layout::PI_REGS == st_layout::MI_REGS + sizeof(MI_register_t));
static_assert(st_layout::SP_REGS == st_layout::PI_REGS + sizeof(pi_register_t));
static_assert(st_layout::RSP_REGS == st_layout::SP_REGS + sizeof(sp_register_t));
static_assert(st_layout::SI_REGS == st_layout::RSP_REGS + sizeof(rsp_register_t));
static_assert(st_layout::VI_REGS == st_layout::SI_REGS + sizeof(si_register_t));
static_assert(st_layout::RI_REGS == st_layout::VI_REGS + sizeof(vi_register_t));
static_assert(st_layout::AI_REGS == st_layout::RI_REGS + sizeof(ri_register_t));
static_assert(st_layout::DPC_REGS == st_layout::AI_REGS + sizeof(ai_register_t));
static_assert(st_layout::DPS_REGS == st_layout::DPC_REGS + sizeof(dpc_register_t));
static_assert(st_layout::RDRAM == st_layout::DPS_REGS + sizeof(dps_register_t));
static_assert(st_layout::TLB_ENTRIES + TLB_ENTRIES * sizeof(TlbEntry) == st_layout::PC);
static_assert(FLASHRAM_STATE_SIZE == 24);

namespace {

// Blocks this large go through the image copy (streaming stores, shared with its helper): the image
// is not read again soon (a seek savestate waits in its table, a file is compressed on another core).
constexpr size_t STREAM_MIN = 64 * 1024;

// Writes over the buffer's old contents: a pooled buffer keeps the size of its last image, so the
// image is one copy of the machine with no zero-filling and no fresh pages. done() cuts it to length.
// Past the buffer's size (a buffer fresh or too small, with its room reserved) the bytes are appended,
// not zero-filled first and then copied over.
struct ImageWriter {
  std::vector<uint8_t>& out;
  size_t at = 0;
  void bytes(const void* p, size_t n) {
    const auto* from = static_cast<const uint8_t*>(p);
    const size_t inside = at < out.size() ? std::min(n, out.size() - at) : 0;
    if (inside >= STREAM_MIN) {
      st_copy_image_block(out.data() + at, from, inside);
    } else if (inside != 0) {
      std::memcpy(out.data() + at, from, inside);
    }
    if (inside < n) out.insert(out.end(), from + inside, from + n);
    at += n;
  }
  void zeros(size_t n) {
    const size_t inside = at < out.size() ? std::min(n, out.size() - at) : 0;
    if (inside != 0) std::memset(out.data() + at, 0, inside);
    if (inside < n) out.insert(out.end(), n - inside, uint8_t(0));
    at += n;
  }
  void u32(uint32_t v) { bytes(&v, 4); }
  void u64(uint64_t v) { bytes(&v, 8); }
  void done() { out.resize(at); }
};

// A TLB entry with its unused bytes zero, whatever a loaded image left in them.
TlbEntry clean_entry(const TlbEntry& e) {
  TlbEntry c = e;
  c.pad0 = 0, c.pad1 = 0, c.pad2 = 0, c.pad3 = 0;
  return c;
}

uint32_t current_pc() {
  if (pure_interpreter_on && !recompiler_on) return pure_address;
  return PC ? uint32_t(PC->addr) : 0;
}

// The SI DMA that the current controller poll belongs to, done now so the image holds its result
// and its SI event.
void finish_si_dma() {
  // Every save at a controller poll takes this path: nothing is wrong.
  core_log_trace("[ST] Finishing up DMA...");
  const uint32_t base = si_register.si_dram_addr & ~3u;
  for (uint32_t i = 0; i < PIF_RAM_SIZE; ++i) mem_set8(rdram, base + i, PIF_RAM[i]);
  core_update_count();
  add_interrupt_event(SI_INT, SI_EVENT_DELAY);
  st_finished_si_dma = 1;
}

void write_machine(ImageWriter& w, const uint8_t* flash, const uint8_t* events, size_t events_size) {
  w.bytes(rom_md5_text, 32);
  // When this poll's SI event is already queued (finish_si_dma, here or in an earlier save of the same
  // poll), the image says so with the SI-event marker, which the reader turns back into the flag: without
  // it, the SI read resumed after a load queues a second SI event and the game sees two interrupts.
  rdram_register_t rdram_regs = rdram_register;
  if (st_finished_si_dma) rdram_regs.rdram_device_manuf |= st_layout::SI_EVENT_MARKER;
  w.bytes(&rdram_regs, sizeof rdram_regs);
  w.bytes(&MI_register, sizeof MI_register);
  w.bytes(&pi_register, sizeof pi_register);
  w.bytes(&sp_register, sizeof sp_register);
  w.bytes(&rsp_register, sizeof rsp_register);
  w.bytes(&si_register, sizeof si_register);
  w.bytes(&vi_register, sizeof vi_register);
  w.bytes(&ri_register, sizeof ri_register);
  w.bytes(&ai_register, sizeof ai_register);
  w.bytes(&dpc_register, sizeof dpc_register);
  w.bytes(&dps_register, sizeof dps_register);
  w.bytes(rdram, RDRAM_SIZE);
  w.bytes(SP_DMEM, SP_MEM_SIZE);
  w.bytes(SP_IMEM, SP_MEM_SIZE);
  w.bytes(PIF_RAM, PIF_RAM_SIZE);
  w.bytes(flash, FLASHRAM_STATE_SIZE);
  w.bytes(tlb_lookup_read, st_layout::TLB_TABLE_ENTRIES * 4);
  w.bytes(tlb_lookup_write, st_layout::TLB_TABLE_ENTRIES * 4);
  w.u32(ll_bit);
  w.bytes(gpr, sizeof gpr);
  for (uint32_t r : cop0) w.u64(r);
  w.u64(uint64_t(lo));
  w.u64(uint64_t(hi));
  w.bytes(fpr, sizeof fpr);
  w.u32(fcr0);
  w.u32(fcr31);
  for (const TlbEntry& e : tlb_e) {
    const TlbEntry c = clean_entry(e);
    w.bytes(&c, sizeof c);
  }
  w.u32(current_pc());
  w.u32(next_interrupt);
  w.u32(next_vi);
  w.u32(vi_field);
  w.bytes(events, events_size);
}

void write_movie(ImageWriter& w, bool active, const MovieFreezeBlock& movie) {
  w.u32(active ? 1 : 0);
  if (!active) return;
  w.u32(movie.size);
  w.u32(movie.uid);
  w.u32(movie.current_sample);
  w.u32(movie.current_vi);
  w.u32(movie.length_samples);
  // The samples up to the end, then one zero sample.
  static_assert(sizeof(CoreButtons) == 4);
  const size_t held = std::min<size_t>(movie.samples.size(), movie.length_samples);
  w.bytes(movie.samples.data(), held * 4);
  w.zeros((size_t(movie.length_samples) + 1 - held) * 4);
}

void write_screen(ImageWriter& w) {
  if (!g_core->qve_available() || !core_cfg().st_screenshot) return;
  int32_t width = 0, height = 0;
  g_core->get_video_size(&width, &height);
  if (width <= 0 || height <= 0 || uint32_t(width) > st_layout::SCREEN_SIDE_MAX ||
      uint32_t(height) > st_layout::SCREEN_SIDE_MAX) {
    return;
  }
  core_log_trace("Writing screen buffer to savestate, width: {}, height: {}", width, height);
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  // The shown frame may have another size than the plugin reports (a size change not yet shown):
  // then there is no screen to keep rather than a copy past the buffer.
  if (!g_core->copy_video(pixels.data(), width, height)) return;
  w.bytes(st_layout::SCREEN_MAGIC, 4);
  w.u32(uint32_t(width));
  w.u32(uint32_t(height));
  w.bytes(pixels.data(), pixels.size());
}

}  // namespace

std::filesystem::path savestates_sd_side_file(const std::filesystem::path& savestate) {
  std::filesystem::path side = savestate;
  side += ".vhd";
  return side;
}

uint64_t savestates_fnv1a(std::span<const uint8_t> bytes, uint64_t hash) {
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

namespace {

// The compressed file into `out`, which keeps its capacity between files; its length, 0 on failure.
size_t compress_gzip_into(std::span<const uint8_t> image, std::vector<uint8_t>& out) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  if (!c) return 0;
  // Sized by the compressor's bound: an image of incompressible memory must still save.
  const size_t bound = libdeflate_gzip_compress_bound(c, image.size());
  if (out.size() < bound) out.resize(bound);
  const size_t n = libdeflate_gzip_compress(c, image.data(), image.size(), out.data(), bound);
  libdeflate_free_compressor(c);
  return n;
}

size_t compress_lz4_into(std::span<const uint8_t> image, std::vector<uint8_t>& out) {
  const size_t bound = LZ4F_compressFrameBound(image.size(), nullptr);
  if (LZ4F_isError(bound)) return 0;
  if (out.size() < bound) out.resize(bound);
  const size_t n = LZ4F_compressFrame(out.data(), bound, image.data(), image.size(), nullptr);
  return LZ4F_isError(n) ? 0 : n;
}

}  // namespace

std::vector<uint8_t> savestates_compress_gzip(std::span<const uint8_t> image) {
  std::vector<uint8_t> out;
  out.resize(compress_gzip_into(image, out));
  return out;
}

std::vector<uint8_t> savestates_compress_lz4(std::span<const uint8_t> image) {
  std::vector<uint8_t> out;
  out.resize(compress_lz4_into(image, out));
  return out;
}

namespace {

// The end of a save, on the emulation thread: the requester's callback with the image, the image
// handed to its keeper or back to the pool, and the event.
void finish_save(const SavestateTask& task, CoreResult result, std::vector<uint8_t>& image) {
  if (task.callback) task.callback({result, task.job, task.medium, task.path, task.buffer}, image);
  // Kept before the event, as a callback that stored a copy of the image did.
  if (result == CoreResult::res_ok && task.keep_image) {
    task.keep_image(std::move(image));
  } else {
    st_image_release(std::move(image));
  }
  if (result == CoreResult::res_ok) g_core->callbacks.save_state();
}

// Compression and the atomic write of a savestate file; any thread.
CoreResult write_savestate_file(const std::filesystem::path& path, const std::vector<uint8_t>& image, bool lz4) {
  // One buffer for the compressed file, kept between saves: megabytes of fresh pages per save
  // otherwise. Not thread_local: the Windows runtime can free a thread's storage before running its
  // destructors, so a thread_local vector crashes the thread's exit there. Writes on the emulation
  // thread and behind on the worker take turns.
  static std::mutex file_lock;
  static std::vector<uint8_t> file;
  const std::lock_guard<std::mutex> hold(file_lock);
  const size_t n = lz4 ? compress_lz4_into(image, file) : compress_gzip_into(image, file);
  if (n == 0) {
    core_log_error("[ST] Compressing the savestate failed");
    return CoreResult::st_file_write_error;
  }
  std::string error;
  if (!write_file_buffer(path, std::span<const uint8_t>(file.data(), n), &error)) {
    core_log_error("[ST] Writing {} failed: {}", core_path_text(path), error);
    return CoreResult::st_file_write_error;
  }
  return CoreResult::res_ok;
}

void do_save(const SavestateTask& task, bool behind) {
  std::vector<uint8_t> image = st_image_acquire();
  uint8_t flash[FLASHRAM_STATE_SIZE] = {};
  uint8_t events[EVENT_QUEUE_MAX_BYTES] = {};
  // Kept between saves: the movie's samples are copied in without an allocation.
  static MovieFreezeBlock movie;
  bool movie_active = false;

  auto finish = [&](CoreResult result) { finish_save(task, result, image); };

  if (!task.hash_only) {
    movie_active = behind ? vcr_freeze_flushing_behind(movie) : vcr_freeze(movie);
    // Count is kept only up to last_addr, which the image does not hold: a load resumes with last_addr
    // at the saved address. Brought up to that address here (where the SI read of this poll brings it
    // right after the poll anyway), the live machine and every machine loaded from this image go on
    // with the same Count; otherwise each load loses the cycles since the last update. A hash-only
    // image leaves the live machine alone: the runs it compares keep last_addr alike.
    if (pure_interpreter_on || PC) core_update_count();
    if (get_event(SI_INT) == 0 && si_registers_valid(&si_register)) finish_si_dma();
  }

  flashram_save_state(flash);
  const size_t events_size = save_eventqueue_infos(events);
  // The event pool can hold one event more than the image may carry; such an image could not be
  // loaded back, so it is not written at all.
  if (events_size > st_layout::EVENT_BUFFER) {
    core_log_error("[ST] Too many queued events ({}) to save", (events_size - 4) / 8);
    image.clear();
    finish(CoreResult::st_event_queue_too_long);
    return;
  }

  // Room for the whole image (the screen aside) at once: growing while it is written would copy it again.
  // A pooled buffer too small is emptied first, so its stale contents are not moved along. The room
  // holds the growth of a recording movie, so the buffer serves again once it is given back.
  const size_t expected =
      st_layout::EVENTS + events_size + (movie_active ? 4 * (size_t(movie.length_samples) + 1) + 24 : 4);
  if (image.capacity() < expected) {
    image.clear();
    image.reserve(st_image_room(expected));
  }
  ImageWriter w{image};
  write_machine(w, flash, events, events_size);
  if (!task.hash_only) {
    write_movie(w, movie_active, movie);
    write_screen(w);
  }
  w.done();
  st_image_taken(image.size());

  if (task.medium != CoreSTMedium::Path) {
    finish(CoreResult::res_ok);
    return;
  }

  // The card's state is the live machine's and is saved after the file: that save stays here.
  if (behind && task.write_behind && !core_cfg().use_summercart) {
    auto held = std::make_shared<std::vector<uint8_t>>(std::move(image));
    st_worker_submit([task, held, lz4 = core_cfg().st_lz4 != 0] {
      const CoreResult result = write_savestate_file(task.path, *held, lz4);
      st_completion_queue([task, held, result] { finish_save(task, result, *held); });
    });
    return;
  }

  // An older save of this file may still be written behind: it lands first, and reports first.
  savestates_finish_writes();
  const CoreResult result = write_savestate_file(task.path, image, core_cfg().st_lz4 != 0);
  // After the savestate is on disk: a failed write keeps the old savestate with its own card state.
  if (result == CoreResult::res_ok && core_cfg().use_summercart) {
    summercart_save_sd_state(savestates_sd_side_file(task.path));
  }
  finish(result);
}

}  // namespace

void savestates_do_save(const SavestateTask& task) { do_save(task, false); }

void savestates_do_save_behind(const SavestateTask& task) { do_save(task, true); }
