#pragma once
// What the emulation thread hands off once it has taken a savestate image: the compression and the
// atomic write of savestate files and the flushes of the movie file run on one background thread, in
// the order handed over, so the emulation waits only for the copy of the machine. The image buffers
// come from a small pool, so taking an image neither allocates nor touches fresh pages once warm.
#include <cstdint>
#include <functional>
#include <vector>

// Runs `job` on the background thread after every job handed over before it.
void st_worker_submit(std::function<void()> job);
// Returns once every job handed over before the call has run.
void st_worker_wait();

// A buffer for an image: one given back earlier (its contents are stale, its size is kept so that
// writing it again touches no fresh page), or an empty one. Pooled buffers with less room than the
// largest image taken are let go instead of handed out.
std::vector<uint8_t> st_image_acquire();
// The room to give a buffer for an image of `size` bytes: a movie grows while it records, and its
// block in the image with it. A buffer with no more room than its image would be outgrown by the
// next one (ten samples later) and let go, so that every seek savestate took fresh memory.
size_t st_image_room(size_t size);
// The size of the image just taken: buffers made ahead for the pool are made as large as the
// largest since the last st_image_pool_trim(0).
void st_image_taken(size_t size);
// Frees the pooled buffers beyond `keep`; with 0 (no ROM runs) also forgets the largest image.
void st_image_pool_trim(size_t keep);
// Gives a buffer back for a later image; the pool keeps a few and frees the rest.
void st_image_release(std::vector<uint8_t>&& buffer);

// Completions of savestate files written behind: the background thread queues them once the file is
// durable (or the write failed), the emulation thread runs them in that order.
void st_completion_queue(std::function<void()> completion);
// Runs the queued completions on the calling thread; cheap when there are none.
void st_completions_run();
// Waits for every write in flight, then runs their completions: a load of a file being written, the
// end of the CPU loop and the end of the program come after the writes requested before them.
void savestates_finish_writes();
