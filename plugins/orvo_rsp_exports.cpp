// The extended interface of "Orvo RSP": the host-services record becomes the plugin's host record.
#include "plugins/orvo_rsp_exports.h"

#include <atomic>

#include "plugins/rsp/orvo_rsp.h"

// The metadata is handed over as raw bytes, so both sides must agree on its size.
static_assert(sizeof(VireoPluginMetadata) == ORVO_RSP_METADATA_SIZE);

namespace {

// The record of the last attach; the host keeps it for the life of the process.
std::atomic<const VireoHostServices*> g_services{nullptr};

// Looks up the record on every call, so a callback replaced in place is followed. Without a record
// or callback the speed counts as normal.
CoreSpeedMode speed_mode() {
  const VireoHostServices* s = g_services.load(std::memory_order_acquire);
  if (!s || !s->get_speed_mode) return CoreSpeedMode::Normal;
  return static_cast<CoreSpeedMode>(s->get_speed_mode());
}

}  // namespace

QN_PLUGIN_EXPORT void VireoBuiltinOrvoRSPGetMetadata(VireoPluginMetadata* metadata) {
  if (metadata) orvo_rsp_get_metadata(reinterpret_cast<uint8_t*>(metadata));
}

QN_PLUGIN_EXPORT void VireoBuiltinOrvoRSPProcessEvent(VireoSpec::Event event) {
  if (event.type != VireoSpec::event_attach) {
    orvo_rsp_process_event(event.type);
    return;
  }
  const auto* s = static_cast<const VireoHostServices*>(event.payload);
  // Stored before the attach below, so speed_mode already sees the new record if it is called from
  // there.
  g_services.store(s, std::memory_order_release);
  OrvoRspHost host;
  // A null payload still attaches, with the defaults of OrvoRspHost. Otherwise the pointers are
  // copied, so changes to them in the record reach the plugin only at the next attach.
  if (s) {
    host.rdram = s->rdram;
    host.dmem = s->dmem;
    host.imem = s->imem;
    host.sp_regs = s->sp_register;
    host.mi_regs = s->mi_register;
    host.dpc_regs = s->dpc_register;
    host.process_dlist = s->process_dlist;
    host.log_trace = s->log_trace;
    host.log_warn = s->log_warn;
    // The wrapper converts the result to CoreSpeedMode; a missing callback stays null.
    host.get_speed_mode = s->get_speed_mode ? &speed_mode : nullptr;
    host.copy_app_data_path = s->copy_app_data_path;
    host.rcp_lag_counter = s->rcp_lag_counter;
  }
  orvo_rsp_attach(host);
}

QN_PLUGIN_EXPORT uint32_t VireoBuiltinOrvoRSPDoRSPCycles(uint32_t cycles) {
  return orvo_rsp_do_rsp_cycles(cycles);
}
