// Natively the plugin has no windows: the settings are edited in the file.
#include "plugins/video/video_config_dialog.h"

void vid_config_dialog_show(uint64_t) {}
