#pragma once
// The audio command list walk: what the task dispatch calls for an audio task.
#include <cstdint>

namespace orvo_rsp {

// Runs the command list of data_size bytes at RDRAM offset data_ptr with command table 1, 2 or 3,
// adding 1 to *counter (when not null) before each command. The list is walked only as far as it
// lies in RDRAM.
void audio_run_list(uint32_t* rdram, int table, uint32_t data_ptr, uint32_t data_size, uint64_t* counter);
void audio_reset_state();
uint8_t* audio_working_buffer();

}  // namespace orvo_rsp
