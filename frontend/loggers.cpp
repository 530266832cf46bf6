#include "frontend/loggers.h"

#include <algorithm>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/basic_file_sink.h>
#ifdef _WIN32
#include <spdlog/sinks/wincolor_sink.h>
#else
#include <spdlog/sinks/stdout_color_sinks.h>
#endif

#include "frontend/app_path.h"

namespace fs = std::filesystem;

namespace Loggers {

std::shared_ptr<spdlog::logger> core;
std::shared_ptr<spdlog::logger> view;
std::shared_ptr<spdlog::logger> video;
std::shared_ptr<spdlog::logger> audio;
std::shared_ptr<spdlog::logger> input;
std::shared_ptr<spdlog::logger> rsp;

namespace {

constexpr std::string_view k_prefix = "quillon-";
// Earlier logs kept at start-up; with the new file that makes twenty.
constexpr size_t k_kept_logs = 19;

fs::path g_current_file;

// The library's default line without its per-thread context field: reading that field makes a
// thread_local map on every thread that logs, and the Windows runtime can free a thread's storage
// before running its destructors, so a logging thread crashed as it exited. Same text as before.
constexpr const char* k_pattern = "[%Y-%m-%d %H:%M:%S.%e] [%n] [%^%l%$] %v";

std::tm local_time(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

}  // namespace

std::string log_file_name(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(now);
  const auto ms = duration_cast<milliseconds>(now - secs).count();
  const std::tm tm = local_time(system_clock::to_time_t(secs));
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return fmt::format("{}{}-{:03}.log", k_prefix, stamp, ms);
}

void prune(const fs::path& folder, size_t keep) {
  std::vector<std::pair<fs::file_time_type, fs::path>> logs;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const fs::path& p = entry.path();
    if (p.extension() != ".log") continue;
    if (!p.filename().u8string().starts_with(u8"quillon-")) continue;
    std::error_code ec;
    const auto t = fs::last_write_time(p, ec);
    if (ec) continue;
    logs.emplace_back(t, p);
  }
  if (logs.size() <= keep) return;
  std::sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = keep; i < logs.size(); ++i) {
    std::error_code ec;
    fs::remove(logs[i].second, ec);  // tried again at the next start
  }
}

void init(const fs::path& folder, std::chrono::system_clock::time_point now) {
  const fs::path file = folder / log_file_name(now);
  fs::create_directories(folder);
  prune(folder, k_kept_logs);

  // The narrow name in UTF-8: the program's manifest makes that the process's code page, so any
  // folder name opens, where the system code page would fail on characters outside it.
  const std::u8string name8 = file.u8string();
  auto file_sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
      std::string(reinterpret_cast<const char*>(name8.data()), name8.size()), false);
#ifdef _WIN32
  auto console_sink = std::make_shared<spdlog::sinks::wincolor_stdout_sink_mt>(spdlog::color_mode::automatic);
#else
  auto console_sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
#endif
  const std::pair<std::shared_ptr<spdlog::logger>*, const char*> loggers[] = {
      {&core, "COR"}, {&view, "VIW"}, {&video, "VID"}, {&audio, "AUD"}, {&input, "INP"}, {&rsp, "RSP"},
  };
  for (const auto& [var, name] : loggers) {
    auto l = std::make_shared<spdlog::logger>(name, spdlog::sinks_init_list{file_sink, console_sink});
    l->set_level(spdlog::level::trace);
    // A warning or an error is often what someone reads the log for while the program runs.
    l->flush_on(spdlog::level::warn);
    spdlog::drop(name);
    spdlog::register_logger(l);
    *var = std::move(l);
  }
  // Every registered logger, the library's default one included, and those made later.
  spdlog::set_pattern(k_pattern);
  // The rest reaches the file within a second, not when the file's buffer fills (minutes of a quiet
  // run): whoever reads it during a problem sees what has just happened.
  spdlog::flush_every(std::chrono::seconds(1));
  g_current_file = file;
}

void init() {
  init(get_app_path().parent_path() / "logs", std::chrono::system_clock::now());
}

fs::path current_file() {
  return g_current_file;
}

std::shared_ptr<spdlog::logger> view_or_default() {
  return view ? view : spdlog::default_logger();
}

}  // namespace Loggers
