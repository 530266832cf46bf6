#pragma once
// What the status bar, the ROM browser and the recent lists need from the rest of the program: the
// main window and the instance (Windows), the core's context, the hop to the GUI thread, and two
// services of the action layer. The main window fills this once at start-up, before it creates the
// status bar; tests fill it with their own window, core and spies.
//
// Threads: set() on the GUI thread before any view exists and before other threads use the views;
// afterwards any thread may read (the record is not changed again while views run).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct CoreCtx;
struct HWND__;
struct HINSTANCE__;
class Dispatcher;

namespace ViewServices {

struct Services {
  HWND__* main_window = nullptr;     // parent of the bar and the list; its client area is theirs
  HINSTANCE__* instance = nullptr;   // holds the flag bitmaps
  CoreCtx* core = nullptr;           // launched and executing state, header byte order
  Dispatcher* dispatcher = nullptr;  // carries the list's clearing and filling to the GUI thread
  // AppActions::load_rom_from_path: queues the start of the ROM and returns at once.
  std::function<void(const std::filesystem::path&)> load_rom_from_path;
  // ActionManager::notify_display_name_changed: menus refresh the items matching the filter.
  std::function<void(const std::string& filter)> notify_display_name_changed;
};

void set(Services services);
const Services& get();

// The core's vr_get_launched and vr_get_core_executing; false without a core.
bool launched();
bool core_executing();
// The core's vr_byteswap_header on the first 64 bytes; the buffer stays as it is without a core.
void byteswap_header(uint8_t* header);
// Dispatcher::invoke, or a direct call where no dispatcher exists (tools without a window).
void invoke_on_gui(const std::function<void()>& fn);
// Ends the program with "{what} called off the GUI thread" when a GUI thread is recorded and the
// caller is not on it.
void assert_gui_thread(const char* what);

}  // namespace ViewServices
