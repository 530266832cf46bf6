#pragma once
// Savestates: the task queue that takes save and load requests from any thread and runs them at the
// next controller poll on the emulation thread (savestates_queue.cpp), and the savestate image with its
// writer, reader and compression (savestates_image.cpp, savestates_reader.cpp).
//
// The CoreCtx operations (st_do_file, st_do_memory, st_get_undo_savestate) and the calls the core makes
// (savestates_process_tasks, savestates_clear_tasks) are declared in core/vcr/services.h.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "core/core_types.h"

// One queued request.
struct SavestateTask {
  CoreSTJob job = CoreSTJob::Save;
  CoreSTMedium medium = CoreSTMedium::Memory;
  CoreSTCallback callback;
  std::filesystem::path path;
  std::vector<uint8_t> buffer;
  // The reader asks no question and skips the ROM check.
  bool ignore_warnings = false;
  // A save that is only hashed: no movie or screen block, no SI DMA completion.
  bool hash_only = false;
  // Asked when the queue runs (queue lock held, emulation thread): true when a newer request of the
  // same requester has replaced this one, which is then dropped without its callback.
  std::function<bool()> superseded;
  // Given the image after a successful save, after the callback: the requester keeps the buffer
  // itself instead of copying it (seek savestates, the undo point). Without it the buffer goes back
  // to the pool.
  std::function<void(std::vector<uint8_t>&&)> keep_image;
  // A file save whose compression, write and completion may follow on the savestate worker. Off for
  // a requester that must act in the step of the save itself (a recording that starts from it).
  bool write_behind = false;
  // A load asked for one movie run (a playback's start savestate; VcrState::run), else 0. It is
  // dropped once that run is over, and its movie block is applied to that run only.
  uint64_t movie_run = 0;
};

// ---- Image layout ----
namespace st_layout {
inline constexpr size_t ROM_HASH = 0x000000;
inline constexpr size_t RDRAM_REGS = 0x000020;
inline constexpr size_t MI_REGS = 0x000048;
inline constexpr size_t PI_REGS = 0x00006C;
inline constexpr size_t SP_REGS = 0x0000A0;
inline constexpr size_t RSP_REGS = 0x0000D4;
inline constexpr size_t SI_REGS = 0x0000DC;
inline constexpr size_t VI_REGS = 0x0000EC;
inline constexpr size_t RI_REGS = 0x000128;
inline constexpr size_t AI_REGS = 0x000148;
inline constexpr size_t DPC_REGS = 0x000170;
inline constexpr size_t DPS_REGS = 0x0001A0;
inline constexpr size_t RDRAM = 0x0001B0;
inline constexpr size_t DMEM = 0x8001B0;
inline constexpr size_t IMEM = 0x8011B0;
inline constexpr size_t PIF = 0x8021B0;
inline constexpr size_t FLASHRAM = 0x8021F0;
inline constexpr size_t TLB_READ = 0x802208;
inline constexpr size_t TLB_WRITE = 0x902208;
inline constexpr size_t LL_BIT = 0xA02208;
inline constexpr size_t GPR = 0xA0220C;
inline constexpr size_t COP0 = 0xA0230C;
inline constexpr size_t LO = 0xA0240C;
inline constexpr size_t HI = 0xA02414;
inline constexpr size_t FPR = 0xA0241C;
inline constexpr size_t FCR0 = 0xA0251C;
inline constexpr size_t FCR31 = 0xA02520;
inline constexpr size_t TLB_ENTRIES = 0xA02524;
inline constexpr size_t PC = 0xA02BA4;
inline constexpr size_t NEXT_EVENT = 0xA02BA8;
inline constexpr size_t NEXT_VI = 0xA02BAC;
inline constexpr size_t VI_FIELD = 0xA02BB0;
inline constexpr size_t EVENTS = 0xA02BB4;
// Bit 31 of the RDRAM interface block's tenth word: the image was taken at a poll whose SI event the
// savestate writer has already queued, so the SI read resumed after a load must not queue its own.
inline constexpr uint32_t SI_EVENT_MARKER = 0x80000000u;
// The part after the ROM hash, up to the event block.
inline constexpr size_t FIXED_SIZE = EVENTS - RDRAM_REGS;
static_assert(FIXED_SIZE == 10'496'916);
// Pages of the TLB tables the image holds (virtual 0x00000000-0x3FFFFFFF).
inline constexpr size_t TLB_TABLE_ENTRIES = 262'144;
// The staging buffer of the event block: 127 events and the terminator.
inline constexpr size_t EVENT_BUFFER = 1024;
inline constexpr size_t EVENT_PAIRS_MAX = EVENT_BUFFER / 8;
// Reserved for the image and the first guess of a decompressed size.
inline constexpr size_t IMAGE_RESERVE = 11'937'008;
// Largest decompressed image the reader accepts: the fixed part, a full movie block of a long movie and
// a large screen.
inline constexpr size_t IMAGE_MAX = 96u << 20;
// Largest screen block side the reader keeps.
inline constexpr uint32_t SCREEN_SIDE_MAX = 4096;
inline constexpr uint8_t SCREEN_MAGIC[4] = {'S', 'C', 'R', 0};
}  // namespace st_layout

// ---- Queue ----
// Inserts a task at the front (the most recent request runs first).
void savestates_enqueue_task(SavestateTask task);
// st_do_memory for a requester whose newer request replaces an older one still queued (a seek that
// follows another): the queue runs the step's tasks newest first, so without this an older load of
// the same step would run last and win. `superseded` is asked when the queue runs.
bool st_do_memory_superseding(std::vector<uint8_t> buffer, CoreSTJob job,
                              const CoreSTCallback& callback, bool ignore_warnings,
                              std::function<bool()> superseded);
// st_do_file whose save completes in the processing step that takes it, the file written before the
// step goes on: the movie engine starts a recording from that very state.
bool st_do_file_at_once(const std::filesystem::path& path, CoreSTJob job, const CoreSTCallback& callback,
                        bool ignore_warnings);
// st_do_file for the movie run `run`: see SavestateTask::movie_run.
bool st_do_file_for_movie_run(const std::filesystem::path& path, CoreSTJob job,
                              const CoreSTCallback& callback, bool ignore_warnings, uint64_t run);
// A save to memory whose completion takes the image's buffer (no copy of the image): `keep` runs
// after `callback` and only after a successful save.
bool st_save_memory_keeping(const CoreSTCallback& callback, std::function<void(std::vector<uint8_t>&&)> keep);

// The time the emulation thread spent in the saves of processing steps, for the benches: what a save
// costs the emulation once its file is written behind.
struct SavestateSaveTime {
  uint64_t saves = 0;
  uint64_t nanoseconds = 0;
};
SavestateSaveTime savestates_save_time();

// ---- Image ----
// Runs one task on the emulation thread; the outcome goes to the task's callback.
void savestates_do_save(const SavestateTask& task);
void savestates_do_load(const SavestateTask& task);
// The queue's form of a load: the task's buffer may be moved into the callback's report instead of
// copied, so the task is left with an unspecified buffer.
void savestates_do_load_consuming(SavestateTask& task);
// The queue's form of a save: a file's compression and write run behind, on the savestate worker, and
// the callback and the save_state event follow once the file is durable (st_completions_run).
void savestates_do_save_behind(const SavestateTask& task);

// The whole image compressed; empty on failure.
std::vector<uint8_t> savestates_compress_gzip(std::span<const uint8_t> image);
std::vector<uint8_t> savestates_compress_lz4(std::span<const uint8_t> image);

// Queues a hash-only save whose completion hands the FNV-1a 64-bit hash of the image to the callback.
// False, calling nothing, when the CPU loop is not running.
bool st_sync_hash(const std::function<void(uint64_t)>& callback);

uint64_t savestates_fnv1a(std::span<const uint8_t> bytes, uint64_t hash = 0xcbf29ce484222325ull);

// The SD-card side file of a savestate file: beside it, named after it.
std::filesystem::path savestates_sd_side_file(const std::filesystem::path& savestate);
