/*
 * Builds the texts of a crash report and writes them to the log as one block. The text functions
 * depend only on their arguments, so they can be used without a crash; log_lines adds the program
 * name, the selected plugins and the core's state from the globals. It copes with loggers or a
 * core that do not exist yet, and flushes at the end.
 */
#include "frontend/crash_report.h"

#include <unordered_map>

#include <fmt/format.h>

#include "config/config.h"
#include "core/core_api.h"
#include "frontend/loggers.h"
#include "frontend/main_context.h"

namespace CrashReport {

namespace {

// The views point at string literals, so they stay valid for the whole run.
const std::unordered_map<uint32_t, std::string_view> k_names = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
};

// Tries the given logger, then one registered with spdlog under the name, then the default, so a
// crash before the loggers are set up still leaves lines.
std::shared_ptr<spdlog::logger> logger(const std::shared_ptr<spdlog::logger>& preferred, const char* name) {
  if (preferred) return preferred;
  if (auto l = spdlog::get(name)) return l;
  return spdlog::default_logger();
}

}  // namespace

std::string exception_name(uint32_t code) {
  const auto it = k_names.find(code);
  return std::string(it != k_names.end() ? it->second : "Unknown exception");
}

// The width of 8 includes the "0x" and is a minimum: code 5 gives 0x000005, while 0xC0000005 is
// printed in full as 0xc0000005.
std::string exception_text(uint32_t code) {
  return fmt::format("{} ({:#08x})", exception_name(code), code);
}

// Without a module name the base is ignored, so callers may pass 0 for it. Address 0x401234 in a
// module based at 0x400000 prints both numbers, and the offset is left to the reader.
std::string address_text(uint64_t address, const std::optional<std::string>& module, uint64_t module_base) {
  if (!module) return fmt::format("Address: {:#08x}", address);
  return fmt::format("Address: {:#08x} (closest: {} {:#08x})", address, *module, module_base);
}

std::string invalid_parameter_description(const std::optional<std::string>& file,
                                          const std::optional<std::string>& function,
                                          const std::optional<std::string>& expression, unsigned line) {
  return fmt::format("File: {} Function: {} Expression: {} Line: {} (from _set_invalid_parameter_handler) ",
                     file.value_or("(unknown)"), function.value_or("(unknown)"),
                     expression.value_or("(unknown)"), line);
}

// Pads with zeros: hour 9, minute 5, second 7 become 09:05:07.
std::string time_text(const UtcTime& t) {
  return fmt::format("{:02}/{:02}/{} {:02}:{:02}:{:02}", t.day, t.month, t.year, t.hour, t.minute, t.second);
}

void log_lines(std::string_view description, const UtcTime& now, std::span<void* const> frames) {
  const auto view = logger(Loggers::view, "VIW");
  view->critical("Crash!");
  view->critical("{}", Main::get_app_name());
  view->critical("{}", time_text(now));
  view->critical("Video: {}", g_config.selected_video_plugin);
  view->critical("Audio: {}", g_config.selected_audio_plugin);
  view->critical("Input: {}", g_config.selected_input_plugin);
  view->critical("RSP: {}", g_config.selected_rsp_plugin);
  // The core may be half gone or never made: a crash report must not crash again on it.
  const CoreCtx* core = g_main_ctx.core;
  if (core && core->vcr_get_task) {
    // Logged as the enumerator's number, which needs no formatter for the enum type.
    view->critical("VCR Task: {}", static_cast<int32_t>(core->vcr_get_task()));
  } else {
    view->critical("VCR Task: (no core)");
  }
  if (core && core->vr_get_core_executing) {
    view->critical("Core Executing: {}", core->vr_get_core_executing());
  } else {
    view->critical("Core Executing: (no core)");
  }
  view->critical("{}", description);
  view->critical("RTL Stacktrace:");
  const auto video = logger(Loggers::video, "VID");
  // Null entries are unused slots: with 12 of 32 filled, 12 lines are written.
  for (void* const f : frames)
    if (f) video->critical("{}", fmt::ptr(f));
  // Both loggers are flushed because the process may be terminated soon after, and buffered lines
  // would be lost with it.
  video->flush();
  view->flush();
}

}  // namespace CrashReport
