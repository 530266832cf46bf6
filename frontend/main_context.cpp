#include "frontend/main_context.h"

#include "config/config_store.h"
#include "frontend/dispatcher.h"

// Order matters: statics of one unit are destroyed in reverse, so the dispatcher (inside g_main_ctx)
// is released before the core's record, whose members go in reverse declaration order (the services,
// then the callbacks).
CoreParams g_core_params;
MainContext g_main_ctx;

std::array<std::atomic<uint32_t>, 4> g_last_input{};

namespace Main {

std::string get_app_name() {
  return "Quillon 1.5.0-8";
}

std::map<std::string, size_t> get_default_silent_choices() {
  std::map<std::string, size_t> out;
  for (const auto& [id, answer] : ConfigStore::get_default_dialog_choices())
    if (id.starts_with("VIEW_DLG_")) out.emplace(id, answer);
  return out;
}

}  // namespace Main
