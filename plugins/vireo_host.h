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
// The OpenGL context services handed over with event 3: a context on a hidden 1x1 SDL window, made
// on the calling thread (SDL must be initialised). Create returns 0, 1 (no window), 2 (a null
// argument) or 100 (no context); make current 0 or 1.
const VireoGLServices* host_get_gl_services();
int32_t host_gl_create_context(const void* attributes, void** handle);
int32_t host_gl_destroy_context(void* handle);
int32_t host_gl_make_current(void* handle);
void* host_gl_get_proc_address(const char* name);
// The app-data path copier: a null buffer gives the size the UTF-8 text needs with its NUL; a buffer
// of at least that size gets the text and the answer size + 1 (as plugins expect); a smaller one
// gets nothing and 0.
size_t host_copy_app_data_path(char* buffer, size_t size);
