#pragma once
// What the host offers extended and built-in plugins: event delivery on the GUI thread and the
// services of the host-services record.
#include <cstddef>
#include <cstdint>

#include "plugins/plugin_abi.h"

// Delivers one event through the GUI thread; the caller waits, and an exception the plugin throws
// is thrown again here. A null event function makes it a no-op. Any thread.
void process_event_on_gui_thread(VireoProcessEventFn process_event, VireoSpec::Event event);

// Host services; any thread.
int32_t host_get_speed_mode();
bool host_get_frame_skipped();
void host_set_client_size(int32_t width, int32_t height);
// The OpenGL context services handed over with event 3, and the app-data path copier.
const VireoGLServices* host_get_gl_services();
size_t host_copy_app_data_path(char* buffer, size_t size);
