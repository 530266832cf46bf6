#pragma once
// What the command line needs of the system: the process's arguments as UTF-8, the debugger probe, a
// sleep, and the main window's close request.
#include <cstdint>
#include <string>
#include <vector>

namespace Cli::platform {

// The program path first, then the arguments, as UTF-8.
std::vector<std::string> process_args();
bool debugger_attached();
void sleep_ms(uint32_t ms);
// Posts WM_CLOSE to the main window (nothing natively, where no window exists).
void post_close();

}  // namespace Cli::platform
