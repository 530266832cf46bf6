// Stand-in for what lands separately: table 3's command 7. The synthesis itself is built
// (mp3_synthesize), but the window's 512 coefficients are not yet transcribed from the standard;
// until they are, the command leaves the granule as it is.
#include "plugins/rsp/audio_state.h"

namespace orvo_rsp {

void cmd_mp3() {}

}  // namespace orvo_rsp
