#pragma once
// The image-decompression task.
#include <cstdint>

namespace orvo_rsp {

// Decodes the image job of the task block (16 host-order words) in place in RDRAM.
void jpg_uncompress(const uint32_t* task, uint32_t* rdram);

}  // namespace orvo_rsp
