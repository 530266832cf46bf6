#pragma once
// Where the movie file and cheat units send their log lines. The core points these at the CoreParams
// logging members when it is created; until then (and in tests that do not care) lines are dropped.
#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

struct VcrLogSinks {
  std::function<void(std::string_view)> info;
  std::function<void(std::string_view)> warn;
  std::function<void(std::string_view)> error;
};

// Set once before other threads use the movie or cheat units (core creation, or a test's set-up).
void vcr_set_log_sinks(VcrLogSinks sinks);

namespace vcr_log_detail {
extern VcrLogSinks g_sinks;
}

template <typename... Args>
void vcr_log_info(fmt::format_string<Args...> f, Args&&... args) {
  if (vcr_log_detail::g_sinks.info) vcr_log_detail::g_sinks.info(fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void vcr_log_warn(fmt::format_string<Args...> f, Args&&... args) {
  if (vcr_log_detail::g_sinks.warn) vcr_log_detail::g_sinks.warn(fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void vcr_log_error(fmt::format_string<Args...> f, Args&&... args) {
  if (vcr_log_detail::g_sinks.error)
    vcr_log_detail::g_sinks.error(fmt::format(f, std::forward<Args>(args)...));
}
