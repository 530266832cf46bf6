#pragma once
// What the plugin was handed by the host (the host-services record of the last attach, the GL
// services of event 3) and its log lines through the host's video logger. Any thread.
#include <string_view>

#include "plugins/plugin_abi.h"

// Null before the first attach / event 3.
const VireoHostServices* vid_host();
const VireoGLServices* vid_gl_services();

void vid_log_trace(std::string_view text);
void vid_log_info(std::string_view text);
void vid_log_warn(std::string_view text);
void vid_log_error(std::string_view text);

namespace video_testing {
// Forgets every attachment, as at process start.
void reset_attachments();
}  // namespace video_testing
