// Stand-ins for what lands separately: MP3 synthesis and image decompression. Each does nothing.
#include "plugins/rsp/audio_state.h"
#include "plugins/rsp/jpeg.h"

namespace orvo_rsp {

void cmd_mp3() {}

void jpg_uncompress(const uint32_t*, uint32_t*) {}

}  // namespace orvo_rsp
