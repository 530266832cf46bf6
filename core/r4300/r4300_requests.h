// Requests that other threads make of the running CPU engine (recompiling one address, starting and
// stopping the trace log). They touch records and files that the emulation thread uses without locks, so
// they run on the emulation thread, between two instructions: the engines call r4300_service_requests at
// their safe points (the interpreter loops after each instruction, the controller poll and its pause
// loop), guarded by one relaxed load of r4300_requests_pending.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

extern std::atomic<uint32_t> r4300_requests_pending;

// Runs `request` on the emulation thread at its next safe point while an engine runs; at once on the
// calling thread when none runs (then nothing else touches the engine state).
void r4300_request(std::function<void()> request);

// Emulation thread: runs the queued requests in the order they were made.
void r4300_service_requests();

// Emulation thread, inside an instruction (the controller poll's wait and pause loops, reached from a
// memory access of the running code): runs the queued requests with r4300_requests_mid_instruction()
// true, so a request that would rebuild code that may be running only marks it for rebuilding.
void r4300_service_requests_mid_instruction();
bool r4300_requests_mid_instruction();

// Emulation thread, around one engine run: from open on, requests are queued; close runs what is still
// queued and makes later requests run at once again.
void r4300_requests_open();
void r4300_requests_close();
