#pragma once
// The copy of the machine's large memories into a savestate image, the one piece of a seek
// savestate the emulation thread must do itself. One core cannot read and write memory as fast as
// the memory can, so a block this large is split with a helper thread; the emulation waits for the
// whole copy either way, and runs the copy alone when the helper does not come in time.
#include <cstddef>
#include <cstdint>

// Copies `n` bytes with streaming stores (the image is not read again soon, so its lines bypass the
// caches). Large blocks are shared with the helper; returns once every byte is written and visible to
// any thread the image is handed to. Emulation thread only (one copy at a time).
void st_copy_image_block(uint8_t* to, const uint8_t* from, size_t n);
