#include "plugins/rsp/rsp_config.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"

namespace {

const RSPConfig DEFAULT_CONFIG;
RSPConfig live_config;

void trace(const OrvoRspHost& host, const char* text) {
  if (host.log_trace) host.log_trace(text);
}

nlohmann::json to_json(const RSPConfig& c) {
  return nlohmann::json{{"version", c.version}};
}

// The version as a 32-bit number: integers as they are (wrapped to 32 bits), floating-point values
// truncated toward zero and kept inside the 32-bit range, booleans as 0 or 1.
bool from_json(const nlohmann::json& j, RSPConfig& c) {
  if (!j.is_object()) return false;  // "RSPConfig expected JSON object"
  auto it = j.find("version");
  if (it == j.end()) return false;
  const nlohmann::json& v = *it;
  if (v.is_boolean()) {
    c.version = v.get<bool>() ? 1 : 0;
  } else if (v.is_number_integer() && v.is_number_unsigned()) {
    c.version = int32_t(uint32_t(v.get<uint64_t>()));
  } else if (v.is_number_integer()) {
    c.version = int32_t(uint32_t(uint64_t(v.get<int64_t>())));
  } else if (v.is_number_float()) {
    double d = std::trunc(v.get<double>());
    if (d < double(std::numeric_limits<int32_t>::min())) d = std::numeric_limits<int32_t>::min();
    if (d > double(std::numeric_limits<int32_t>::max())) d = std::numeric_limits<int32_t>::max();
    c.version = int32_t(d);
  } else {
    return false;
  }
  return true;
}

}  // namespace

const RSPConfig& orvo_rsp_config() {
  return live_config;
}

std::optional<std::filesystem::path> orvo_rsp_config_path(const OrvoRspHost& host) {
  if (!host.copy_app_data_path) return std::nullopt;
  size_t needed = host.copy_app_data_path(nullptr, 0);
  if (needed == 0) return std::nullopt;
  std::string text(needed, '\0');
  if (host.copy_app_data_path(text.data(), needed) == 0) return std::nullopt;
  text.resize(needed - 1);
  std::u8string utf8(text.begin(), text.end());
  return std::filesystem::path(utf8) / "OrvoRSP.json";
}

void orvo_rsp_config_save(const OrvoRspHost& host) {
  trace(host, "Saving config...");
  auto path = orvo_rsp_config_path(host);
  if (!path) return;
  // A file that cannot be written is left as it was.
  platform::write_file_atomic(*path, std::string_view(to_json(live_config).dump(2)));
}

void orvo_rsp_config_load(const OrvoRspHost& host) {
  trace(host, "Loading config...");
  auto path = orvo_rsp_config_path(host);
  if (!path) {
    live_config = DEFAULT_CONFIG;
    return;
  }
  if (!std::filesystem::exists(*path)) {
    live_config = DEFAULT_CONFIG;
    orvo_rsp_config_save(host);
    return;
  }
  // A file that cannot be read gives no text, which fails to parse.
  std::ifstream in(*path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  RSPConfig loaded;
  if (j.is_discarded() || !from_json(j, loaded)) {
    if (host.log_warn) host.log_warn("Config load failed, using defaults...");
    live_config = DEFAULT_CONFIG;
    return;
  }
  live_config = loaded;
}
