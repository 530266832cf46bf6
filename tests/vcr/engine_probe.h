#pragma once
// Which CPU engine a headless run really used, seen at its controller polls: an engine that fails to
// start falls back to an interpreter, and a test meant for the recompiler would then pass on another.
#include <atomic>
#include <cstdint>
#include <functional>

#include "core/r4300/r4300.h"
#include "tools/headless/headless_host.h"

class EngineProbe {
 public:
  EngineProbe() : input_((headless::init(), headless::params().callbacks.input)) {
    headless::params().callbacks.input = [this](CoreButtons* sample, int32_t channel) {
      seen_ = recompiler_on ? 1 : pure_interpreter_on ? 2 : 0;
      if (input_) input_(sample, channel);
    };
  }
  ~EngineProbe() { headless::params().callbacks.input = input_; }
  EngineProbe(const EngineProbe&) = delete;
  EngineProbe& operator=(const EngineProbe&) = delete;

  // The core type of the engine at the last poll (-1 before any).
  int32_t seen() const { return seen_; }

 private:
  std::function<void(CoreButtons*, int32_t)> input_;
  std::atomic<int32_t> seen_{-1};
};
