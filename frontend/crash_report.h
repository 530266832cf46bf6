#pragma once
// The texts of a crash report and the block of lines it writes to the log. The handlers that catch the
// crash are Windows-only (crash_handler.h); the texts are the same everywhere.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace CrashReport {

// The standard name of a structured exception code; "Unknown exception" for any other code.
std::string exception_name(uint32_t code);
// "EXCEPTION_ACCESS_VIOLATION (0xc0000005)".
std::string exception_text(uint32_t code);
// "Address: 0x… (closest: module 0x…)", or "Address: 0x…" without a module name.
std::string address_text(uint64_t address, const std::optional<std::string>& module, uint64_t module_base);
// "File: … Function: … Expression: … Line: … (from _set_invalid_parameter_handler) ", "(unknown)" for
// what the runtime did not give.
std::string invalid_parameter_description(const std::optional<std::string>& file,
                                          const std::optional<std::string>& function,
                                          const std::optional<std::string>& expression, unsigned line);

struct UtcTime {
  int year, month, day, hour, minute, second;
};
// "day/month/year hour:minute:second", two digits but for the year.
std::string time_text(const UtcTime& t);

// Writes the crash lines at critical level on "VIW" (the stack addresses on "VID") and flushes the log:
// "Crash!", the program, the time, the four plugins, the movie task, whether the core executes, the
// description, "RTL Stacktrace:" and one line per non-null frame.
void log_lines(std::string_view description, const UtcTime& now, std::span<void* const> frames);

}  // namespace CrashReport
