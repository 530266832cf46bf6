#pragma once
// The shell's process-wide identity of the GUI thread (the thread that creates the main window).
#include <atomic>
#include <cstdint>

// Id of the GUI thread, in the numbering of Main::current_thread_id; 0 until the main window (or a
// test) records it.
extern std::atomic<uint32_t> g_gui_thread_id;

namespace Main {

// Whether the calling thread is the GUI thread.
bool is_on_gui_thread();
// The calling thread's id: the system's thread id on Windows, a process-wide number natively. Never 0.
uint32_t current_thread_id();
// Records the calling thread as the GUI thread (the main window's creation; tests).
void set_gui_thread();

}  // namespace Main
