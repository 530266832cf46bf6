// The plugin's window-side steps (font, window class, controller windows, timer, dialogs), kept
// behind this seam so the rest of the plugin stays portable. GUI thread only.
#pragma once
#include <cstdint>

// Creates the symbol font unless one exists and reads the swapped mouse buttons. (The window class
// of the stick control is registered with the controller windows.)
void input_host_attach();
// Deletes the font, if any.
void input_host_release_font();
bool input_host_has_font();
// The font of the stick nudge buttons' arrows (an HFONT; null until the first attach).
void* input_host_symbol_font();
// The virtual keys of the primary and secondary mouse button, swapped when the system swaps them.
int input_primary_mouse_button();
int input_secondary_mouse_button();
// ROM open: creates the controller windows once, shows the active ones and starts timer 100.
void input_host_rom_open();
// ROM close: stops timer 100. The windows stay up: a restart (a reset, a movie from power-on) opens
// the ROM again at once, and they are hidden only once the run has ended for good.
void input_host_rom_closed();
// The run has ended with no restart after it (any thread): the windows of a closed ROM are hidden
// on the GUI thread, unless a ROM has been opened again meanwhile.
void input_host_run_ended();
// GUI thread: hides the four windows if the ROM is still closed.
void input_host_hide_if_closed();
// The modal controller configuration dialog.
void input_show_config_dialog(uint64_t parent);
// The configuration dialog's device capture, fed with the events that the event watch noted.
union SDL_Event;
void input_capture_device_event(const SDL_Event& event);
// What the event watch wakes so that the GUI thread's message loop hands the noted events on soon
// after SDL reported them, also while no ROM runs the poll: opened with the watch, closed with it
// (GUI thread); the wake-up itself may come from any thread.
void input_host_open_event_target();
void input_host_close_event_target();
void input_host_wake_for_events();
