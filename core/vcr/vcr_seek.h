#pragma once
// Seeking (vcr_seek.cpp) and warp modify (vcr_warp.cpp): the parts the movie engine's poll handler and
// the warp modify call. The CoreCtx operations are declared in core/vcr/services.h.
//
// Every function here is entered with vcr_mutex held through `lock` and returns with it held; those
// that raise events or call operations that take the lock release it around them.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/vcr/vcr_engine.h"

// Starts a seek to the frame the text names. `on_engaged` (may be empty) runs with the lock held once the
// seek has been engaged and before the lock is first released for its events, so that a caller's state
// (warp modify's) is in place before any poll can see the seek.
CoreResult vcr_begin_seek_impl(std::unique_lock<std::mutex>& lock, const std::string& text, bool pause_at_end,
                               bool resume, bool warp_modify, const std::function<void()>& on_engaged = {});

// The seek check of a poll: ends a seek that has reached its target (pausing when asked).
void vcr_handle_seek(std::unique_lock<std::mutex>& lock);

// Requests a seek savestate at the poll of `frame` (the current sample of this poll). The request itself
// is queued on the poll's deferred callbacks, so the savestate queue is never entered under the movie
// lock. The savestate is taken before the next poll of the PIF and kept under the sample it resumes at.
void vcr_create_n_frame_savestate(uint64_t frame);

// The frame a seek string names, with the movie lock held.
std::optional<uint64_t> vcr_parse_seek_string_locked(const std::string& text);

// A pending seek savestate load can no longer complete (the movie task ended): polls run again.
void vcr_seek_forget_pending_load();
// Removes the seek savestate of `frame` (movie lock held); its buffer goes back to the image pool.
void vcr_erase_seek_savestate(uint64_t frame);

// The seek fields as the pause/resume gates see them; every change of seek_target goes through here.
void vcr_set_seek_target(std::optional<uint64_t> target, bool pause_at_end);

// The movie task ends (lock held): a seek running for it ends with it, and with the seek a warp modify.
// True when one ended; the caller raises the seek's end (vcr_raise_seek_end) once it has released the
// lock. A backward seek that restarts the playback keeps its seek through the restart's own stop.
bool vcr_end_seek_with_movie();
// What stop_seek raises once a seek has ended: the speed mode, then the seek's events. No lock held.
void vcr_raise_seek_end();
