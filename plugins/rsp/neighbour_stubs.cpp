// Stand-in for what lands separately: MP3 synthesis. It does nothing.
#include "plugins/rsp/audio_state.h"

namespace orvo_rsp {

void cmd_mp3() {}

}  // namespace orvo_rsp
