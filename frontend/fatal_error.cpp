#include "frontend/fatal_error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "config/config.h"
#include "frontend/loggers.h"

namespace {
std::atomic<MessageBoxSeam> g_message_box{&show_fatal_message_box};
}

MessageBoxSeam set_message_box_seam(MessageBoxSeam seam) {
  return g_message_box.exchange(seam ? seam : &show_fatal_message_box);
}

std::string fatal_error_text(std::string_view message) {
  if (message.empty()) message = "No further information.";
  return fmt::format("An error has occured:\n\n{}\n\nThe application will now exit.", message);
}

void fatal_error(std::string_view message) {
  const std::string text = fatal_error_text(message);
  // Logged first and flushed: the box may never be answered (no desktop, the user kills the process),
  // and the log is what a bug report carries.
  {
    auto log = Loggers::view_or_default();
    log->critical("[FatalError] {}", message.empty() ? std::string_view("No further information.") : message);
    log->flush();
  }
  // An unattended run has nobody to close the box: it would wait forever. The text goes to standard
  // error instead and the process ends at once, without static destructors (the state is broken and
  // the worker pool would wait for its jobs), with the code abort() gives.
  if (g_config.silent_mode) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(k_fatal_exit_code);
  }
  g_message_box.load()("Assertion failed", text.c_str());
  std::abort();
}

void runtime_assert(bool condition, std::string_view message) {
  if (!condition) fatal_error(message);
}

void runtime_assert(int condition, std::string_view message) {
  if (condition == 0) fatal_error(message);
}

void check_hresult(fatal_hresult_t hr, std::string_view message) {
  if (hr < 0) fatal_error(fmt::format("{} (HRESULT 0x{:08X})", message, static_cast<uint32_t>(hr)));
}
