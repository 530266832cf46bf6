/*
 * Holds the host's service table and sends log lines through it; without a table, or without the
 * callback for a level, the line is dropped silently.
 */
#include "plugins/input/input_config.h"
#include "plugins/plugin_abi.h"

namespace {
const VireoHostServices* g_services = nullptr;
}

// Only the pointer is kept, so the table must outlive every log call; null turns logging off.
void input_set_host_services(const VireoHostServices* services) {
  g_services = services;
}
const VireoHostServices* input_host_services() {
  return g_services;
}

void input_log_trace(const std::string& text) {
  if (g_services && g_services->log_trace) g_services->log_trace(text.c_str());
}
void input_log_info(const std::string& text) {
  if (g_services && g_services->log_info) g_services->log_info(text.c_str());
}
void input_log_warn(const std::string& text) {
  if (g_services && g_services->log_warn) g_services->log_warn(text.c_str());
}
void input_log_error(const std::string& text) {
  if (g_services && g_services->log_error) g_services->log_error(text.c_str());
}
