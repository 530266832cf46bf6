#pragma once
// Core-internal view of the boundary: the front-end's record, the one context, the run flags that the
// engines and devices read, and logging helpers. Not for the front-end (it uses core_api.h only).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "config/config.h"
#include "core/core_api.h"

// The record core_create was given, and the one context it fills.
extern CoreParams* g_core;
extern CoreCtx g_ctx;

// The core's block of the live configuration (read through the front-end's pointer every time, so a
// change on the GUI thread takes effect at the core's next use).
inline CoreCfg& core_cfg() { return g_core->config->core; }

// Run flags. `core_executing` is set by an engine when it begins and cleared by r4300_run after it
// returned; `stop_requested` is set by a close and cleared by r4300_run at its start; the engines test
// it between instructions (a relaxed load is enough: the close waits for the thread anyway).
extern std::atomic<bool> core_executing;
extern std::atomic<uint32_t> stop_requested;
// Written by the thread performing pause/close/start, read by the emulation thread without a lock.
extern std::atomic<bool> emu_paused;
// Set by the emulation thread while it waits in its pause at a controller poll: only then is no
// plugin code of the run under way on it.
extern std::atomic<bool> emu_pause_reached;
extern std::atomic<bool> emu_launched;
extern std::atomic<bool> emu_resetting;
// The engine to run, copied from core_type by the emulation thread before each run.
extern int32_t emu_core_type;

// Runs one emulation run on the emulation thread (machine start, engine, release); returns when
// stop_requested was seen. Provided by the CPU engines.
void r4300_run();

// Publishes the addresses of RDRAM, the RCP register blocks, SP DMEM/IMEM, PIF RAM and the RCP-lag
// counter into the context and sets CORE_RDRAM. Provided by the memory map.
void core_publish_memory(CoreCtx& ctx);

// Builds the memory map and clears the machine's memories; the emulation thread calls it at every
// run's start, before emu_starting. Provided by the memory map.
int memory_init();

// A path as UTF-8 text for log lines (never throws on names the narrow code page cannot hold).
inline std::string core_path_text(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

// Logging through the front-end's members. Format strings are checked at compile time.
template <typename... Args>
void core_log_trace(fmt::format_string<Args...> f, Args&&... args) {
  g_core->log_trace(fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void core_log_info(fmt::format_string<Args...> f, Args&&... args) {
  g_core->log_info(fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void core_log_warn(fmt::format_string<Args...> f, Args&&... args) {
  g_core->log_warn(fmt::format(f, std::forward<Args>(args)...));
}
template <typename... Args>
void core_log_error(fmt::format_string<Args...> f, Args&&... args) {
  g_core->log_error(fmt::format(f, std::forward<Args>(args)...));
}
