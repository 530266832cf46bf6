#pragma once
// The image-decompression task: the CPU has entropy-decoded the picture into quantised DCT
// coefficients in RDRAM; this dequantises them, runs the inverse DCT, converts YCbCr to 16-bit pixels
// and writes the pixels back over the macroblocks. Every constant comes from the microcode's data.
#include <cstdint>

#include "plugins/rsp/orvo_rsp.h"

namespace orvo_rsp {

// Runs the job of the task block (16 host-order words) on the host's RDRAM; reads the SP status
// for the stop request and logs through the host's warn callback. The job record is kept between
// tasks.
void jpg_uncompress(const uint32_t* task, const OrvoRspHost& host);
void jpeg_reset_state();

}  // namespace orvo_rsp
