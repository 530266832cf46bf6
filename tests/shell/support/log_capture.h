#pragma once
// Captures what the shell logs on "VIW" (and the other five names) during a test.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "frontend/loggers.h"

namespace shell_test {

struct Line {
  spdlog::level::level_enum level;
  std::string logger;
  std::string text;
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Line> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(spdlog::level::level_enum level, const std::string& text) {
    for (const auto& l : lines())
      if (l.level == level && l.text == text) return true;
    return false;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    lines_.push_back({msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
                      std::string(msg.payload.begin(), msg.payload.end())});
  }
  void flush_() override {}

 private:
  std::vector<Line> lines_;
};

// Points Loggers::view (and spdlog's "VIW") at a capturing logger for the life of the object.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<CaptureSink>()) {
    saved_ = Loggers::view;
    auto l = std::make_shared<spdlog::logger>("VIW", sink_);
    l->set_level(spdlog::level::trace);
    spdlog::drop("VIW");
    spdlog::register_logger(l);
    Loggers::view = l;
  }
  ~LogCapture() {
    spdlog::drop("VIW");
    Loggers::view = saved_;
    if (saved_) spdlog::register_logger(saved_);
  }
  CaptureSink& sink() { return *sink_; }

 private:
  std::shared_ptr<CaptureSink> sink_;
  std::shared_ptr<spdlog::logger> saved_;
};

}  // namespace shell_test
