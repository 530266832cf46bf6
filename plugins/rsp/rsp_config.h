#pragma once
// The plugin's settings file, OrvoRSP.json in the per-user data folder.
#include <filesystem>
#include <optional>

#include "plugins/rsp/orvo_rsp.h"

// The settings file's path, or nothing when the host gives no data folder.
std::optional<std::filesystem::path> orvo_rsp_config_path(const OrvoRspHost& host);
// Loads the settings: a missing file is created with the defaults; any other failure leaves the
// defaults in force with one warn line. An error other than "not found" while looking for the file
// is thrown as std::filesystem::filesystem_error.
void orvo_rsp_config_load(const OrvoRspHost& host);
void orvo_rsp_config_save(const OrvoRspHost& host);
