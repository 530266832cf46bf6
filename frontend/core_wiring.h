#pragma once
// The one place where the front end meets the core: init_core fills g_core_params (a handler for each
// of the core's 31 events and the front end's services) and creates the core; it also fills the
// plugin host's record of front-end services. The configuration store's and the action registry's
// notifications are routed onto the message bus here too.
//
// Threads: init_core and connect_store_and_registry run once on the GUI thread during start-up,
// before the main window exists. The handlers run on whichever thread the core raises an event on
// (mostly the emulation thread) and take no lock of their own.
#include <functional>

#include "core/core_api.h"

// What creates the core; start-up passes core_create, tests may put a failing one in.
using CoreCreateFn = std::function<CoreResult(CoreParams* params, CoreCtx** ctx)>;

// Fills g_core_params, calls `create` (core_create when empty) with it and the address of
// g_main_ctx.core, fills the plugin host's record and returns what `create` returned.
CoreResult init_core(const CoreCreateFn& create = {});

namespace CoreWiring {
// The 31 handlers and 23 services on a record (init_core does this to g_core_params).
void fill_params(CoreParams& params);
// The plugin host's record of front-end services, pointing at the shell's own.
void install_plugin_services();
// ConfigStore's saving, sanitising and loaded notifications become messages 19, 21 and 20, and a
// change of the action registry message 32.
void connect_store_and_registry();
}  // namespace CoreWiring
