// Natively the program is never started from a command line of its own: the record stays empty.
#include <chrono>
#include <thread>

#include "frontend/cli_platform.h"

namespace Cli::platform {

std::vector<std::string> process_args() {
  return {"quillon"};
}
bool debugger_attached() {
  return true;
}
void sleep_ms(uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
void post_close() {}

}  // namespace Cli::platform
