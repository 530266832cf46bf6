// The plugin's SDL event watch and the device and capture events it notes for later. SDL calls the
// watch while it holds locks of its own (its joystick lock among them when it adds a device), so the
// watch never calls back into SDL: it only keeps the events, and the GUI thread hands them to the
// hot-plug handling and the dialog's capture outside SDL's event dispatch.
#pragma once
#include <cstdint>

// Installs the watch unless it is in; GUI thread.
void input_install_event_watch();
// Takes the watch out and drops the events it noted and nobody handled yet; GUI thread.
void input_remove_event_watch();
bool input_event_watch_installed();
// An SDL event that adds or removes a joystick, gamepad or keyboard.
bool input_is_device_change(uint32_t type);
// Hands the noted events, in the order SDL reported them, to the hot-plug handling and then to the
// dialog's capture. Called on the GUI thread by the plugin's poll and when the watch wakes the thread.
void input_handle_pending_events();
