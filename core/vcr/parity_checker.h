#pragma once
// What the parity checker offers beyond its CoreCtx operations (start, stop, is_running, on_sample in
// core/vcr/services.h): its results, for the command line and tests.
#include <cstdint>
#include <vector>

namespace ParityChecker {

struct Checkpoint {
  int32_t sample;
  uint64_t hash;  // of the savestate image taken for that sample
};

// The running hash (the final hash once stopped).
uint64_t final_hash();
// The checkpoints in the order their hashes arrived.
std::vector<Checkpoint> get_checkpoints();

}  // namespace ParityChecker
