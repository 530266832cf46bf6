#pragma once
// The configuration store logs to the views logger, or to spdlog's default one before it exists.
#include <memory>

#include <spdlog/spdlog.h>

inline std::shared_ptr<spdlog::logger> config_log() {
  auto l = spdlog::get("VIW");
  return l ? l : spdlog::default_logger();
}
