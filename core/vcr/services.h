#pragma once
// The services of the movie engine, savestates, parity checker and cheats, as the core and the
// CoreCtx use them.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stack>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/core_types.h"
#include "core/vcr/cheats.h"      // cht_compile, cht_get_list, cht_execute, ...
#include "core/vcr/movie_file.h"  // vcr_parse_header, vcr_read_inputs, vcr_replace_author_info

// ---- Operations the CoreCtx hands on ----
CoreResult vcr_start_playback(std::filesystem::path path);
CoreResult vcr_start_record(std::filesystem::path path, uint16_t start_type, std::string author,
                            std::string description);
CoreResult vcr_resume_recording();
CoreVCRSeekInfo vcr_get_seek_info();
CoreResult vcr_begin_seek(std::string seek, bool pause_at_end);
void stop_seek();
bool vcr_is_seeking();
CoreResult vcr_write_backup();
CoreResult vcr_stop_all();
std::filesystem::path vcr_get_path();
CoreVCRTask vcr_get_task();
uint32_t vcr_get_length_samples();
uint32_t vcr_get_length_vis();
int32_t vcr_get_current_vi();
std::vector<CoreButtons> vcr_get_inputs();
CoreVCRInputsTail vcr_get_inputs_since(uint64_t revision, size_t from);
CoreResult vcr_begin_warp_modify(const std::vector<CoreButtons>& inputs);
bool vcr_get_warp_modify_status();
uint64_t vcr_get_warp_modify_first_difference_frame();
void vcr_get_seek_savestate_frames(std::unordered_map<uint64_t, bool>& out);
bool vcr_has_seek_savestate_at_frame(uint64_t sample);
std::optional<uint64_t> vcr_parse_seek_string(const std::string& text);
CoreVCRGeneratedFileInfo vcr_get_generated_files(const std::filesystem::path& path, uint16_t start_type);

namespace ParityChecker {
void start(int32_t interval);
void stop();
bool is_running();
// At each read-buttons poll: hashes the machine state when sample % interval == 0.
void on_sample(int32_t sample);
}  // namespace ParityChecker

bool st_do_file(const std::filesystem::path& path, CoreSTJob job, const CoreSTCallback& callback,
                bool ignore_warnings);
bool st_do_memory(const std::vector<uint8_t>& buffer, CoreSTJob job, const CoreSTCallback& callback,
                  bool ignore_warnings);
void st_get_undo_savestate(std::vector<uint8_t>& out);


// ---- Services the core calls directly ----
bool vcr_allows_pause();
bool vcr_allows_resume();
void vcr_request_reset();
// At every read-buttons command of a present controller: leaves in *sample the value that answers
// the game (idle: the input plugin's sample, after the input callback).
void vcr_on_controller_poll(int32_t channel, CoreButtons* sample);
void vcr_on_vi();
// The movie engine's current sample (-1 before the first movie); read by the parity checker at polls.
extern std::atomic<int32_t> vcr_current_sample;
extern std::mutex vcr_mutex;

void savestates_process_tasks();
void savestates_clear_tasks();

// Set by a savestate load whose program counter is the exception vector; the PIF command processing
// ends that poll early and clears it.
extern bool old_savestate_loaded;
// Set by a savestate save that completed the pending SI DMA itself (or by a loaded image's SI-event
// marker); dma_si_read then schedules no SI event of its own once and clears it.
extern uint8_t st_finished_si_dma;

// ---- The movie block of a savestate (the movie engine's) ----
struct MovieFreezeBlock {
  uint32_t size = 0;
  uint32_t uid = 0;
  uint32_t current_sample = 0;
  uint32_t current_vi = 0;
  uint32_t length_samples = 0;
  std::vector<CoreButtons> samples;
};
// Fills the block and returns true when a movie task is active.
bool vcr_freeze(MovieFreezeBlock& block);
// The same, the movie file flushed behind on the savestate worker (the savestate queue's saves).
bool vcr_freeze_flushing_behind(MovieFreezeBlock& block);
// Applies a block read from a savestate. A load asked for one movie run (`run` not 0) whose run is over
// applies nothing and gives res_cancelled.
CoreResult vcr_unfreeze(const MovieFreezeBlock& block, uint64_t run = 0);
// state_loaded_at_vector is a CPU global (core/r4300/r4300.h); the savestate reader sets it.
