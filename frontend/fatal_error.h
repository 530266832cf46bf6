#pragma once
// Fatal checks: a broken invariant or a failed system call the program cannot survive. The message is
// logged at critical level and flushed, shown in a message box titled "Assertion failed", and the
// process aborts. In silent mode (an unattended run) no box blocks: the text goes to standard error
// and the process exits with k_fatal_exit_code. Callable from any thread, before any window exists too.
#include <cstdint>
#include <string>
#include <string_view>

// The exit code of a fatal error in silent mode: the code abort() ends a process with on Windows.
inline constexpr int k_fatal_exit_code = 3;

// Shows the message and aborts. An empty message reads "No further information.".
[[noreturn]] void fatal_error(std::string_view message);

// fatal_error(message) when `condition` is false. The int form takes a Windows BOOL directly.
void runtime_assert(bool condition, std::string_view message);
void runtime_assert(int condition, std::string_view message);

#ifdef _WIN32
using fatal_hresult_t = long;  // HRESULT
#else
using fatal_hresult_t = int32_t;
#endif
// fatal_error("{message} (HRESULT 0x{hr:08X})") when `hr` is a failure code (negative).
void check_hresult(fatal_hresult_t hr, std::string_view message);

// The text the box shows for `message`.
std::string fatal_error_text(std::string_view message);

// The message box fatal_error shows its text with (SDL's on Windows, standard error natively). Tests
// replace it; a replacement that throws makes fatal_error throw instead of aborting. Returns the
// previous one.
using MessageBoxSeam = void (*)(const char* title, const char* text);
MessageBoxSeam set_message_box_seam(MessageBoxSeam seam);
// The built-in box of this target.
void show_fatal_message_box(const char* title, const char* text);
