#include "plugins/frontend_services.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/core_api.h"
#include "plugins/host_memory.h"

namespace {

FrontendServices g_services;

}  // namespace

const char* frontend_logger_name(FrontendLogger logger) {
  switch (logger) {
    case FrontendLogger::Core:
      return "COR";
    case FrontendLogger::View:
      return "VIW";
    case FrontendLogger::Video:
      return "VID";
    case FrontendLogger::Audio:
      return "AUD";
    case FrontendLogger::Input:
      return "INP";
    case FrontendLogger::Rsp:
      return "RSP";
  }
  return "VIW";
}

void plugins_set_frontend_services(FrontendServices services) {
  g_services = std::move(services);
}

const FrontendServices& plugins_frontend() {
  return g_services;
}

void plugins_log(FrontendLogger logger, FrontendLogLevel level, std::string_view text) {
  if (g_services.log) g_services.log(logger, level, text);
}

void plugins_assert(bool condition, std::string_view message) {
  if (g_services.runtime_assert) {
    g_services.runtime_assert(condition, message);
    if (condition) return;
  } else if (condition) {
    return;
  }
  // Without a front end to report it (or when its report returned), a broken invariant still ends
  // the process: going on would call plugins through a table that is known to be wrong.
  std::fprintf(stderr, "[Plugin] Assertion failed: %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

bool plugins_rom_launched() {
  const CoreCtx* ctx = g_services.core_ctx;
  return ctx && ctx->vr_get_launched && ctx->vr_get_launched();
}

bool plugins_wait_for_pause() {
  const CoreCtx* ctx = g_services.core_ctx;
  if (!ctx || !ctx->vr_get_paused || !ctx->vr_get_pause_reached) return true;
  // The emulation thread reaches its pause at the next controller poll, a frame at most; a thread
  // held up for longer than this is stuck elsewhere, and the user is told instead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (plugins_rom_launched()) {
    if (!ctx->vr_get_paused()) return false;
    if (ctx->vr_get_pause_reached()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_services.pump_gui_calls();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

PluginPauseHold::PluginPauseHold(const CoreCtx* ctx) {
  if (!ctx || !ctx->vr_wait_increment || !ctx->vr_wait_decrement) return;
  ctx->vr_wait_increment();
  ctx_ = ctx;
}

PluginPauseHold::~PluginPauseHold() {
  if (ctx_) ctx_->vr_wait_decrement();
}

bool plugins_hold_pause(std::optional<PluginPauseHold>& hold) {
  hold.reset();
  if (!plugins_wait_for_pause()) return false;
  // Nothing of the GUI thread's has run since the pause was seen: raising the counter now is taking
  // the pause over before anyone can end it.
  if (plugins_rom_launched()) {
    hold.emplace(g_services.core_ctx);
  } else {
    hold.emplace();
  }
  return true;
}

HostMemory host_memory() {
  HostMemory m;
  if (const CoreCtx* ctx = g_services.core_ctx) {
    m.rom = ctx->rom;
    m.rdram = ctx->rdram;
    m.dmem = ctx->SP_DMEM;
    m.imem = ctx->SP_IMEM;
    m.rdram_reg = ctx->rdram_register;
    m.mi = ctx->MI_register;
    m.pi = ctx->pi_register;
    m.sp = ctx->sp_register;
    m.sp_pc = ctx->rsp_register;
    m.si = ctx->si_register;
    m.vi = ctx->vi_register;
    m.ri = ctx->ri_register;
    m.ai = ctx->ai_register;
    m.dpc = ctx->dpc_register;
    m.dps = ctx->dps_register;
    m.rcp_lag_counter = ctx->rcp_lag_counter;
  }
  return m;
}

CoreControllerInfo* host_controllers() {
  static CoreControllerInfo own[4]{};
  return g_services.core_params ? g_services.core_params->controllers : own;
}
