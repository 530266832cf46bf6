// A host-services record for the input plugin's tests: logs collected, data folder a scratch folder.
#pragma once
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/input/input_config.h"
#include "plugins/plugin_abi.h"

namespace input_test {

inline std::vector<std::string>& logs() {
  static std::vector<std::string> l;
  return l;
}
inline std::string& data_dir_text() {
  static std::string s;
  return s;
}

inline void log_trace(const char* t) {
  logs().push_back(std::string("T ") + t);
}
inline void log_info(const char* t) {
  logs().push_back(std::string("I ") + t);
}
inline void log_warn(const char* t) {
  logs().push_back(std::string("W ") + t);
}
inline void log_error(const char* t) {
  logs().push_back(std::string("E ") + t);
}

inline size_t copy_app_data(char* buffer, size_t size) {
  const std::string& s = data_dir_text();
  if (buffer && size > s.size()) std::memcpy(buffer, s.c_str(), s.size() + 1);
  return s.size() + 1;
}

inline bool logged(const std::string& line) {
  for (const auto& l : logs())
    if (l == line) return true;
  return false;
}

// Points the plugin at `dir` (with a trailing separator, as the host gives it).
inline void install_host(const std::filesystem::path& dir) {
  static VireoHostServices services{};
  services.log_trace = log_trace;
  services.log_info = log_info;
  services.log_warn = log_warn;
  services.log_error = log_error;
  services.copy_app_data_path = copy_app_data;
  auto u = (dir / "").u8string();
  data_dir_text().assign(u.begin(), u.end());
  logs().clear();
  input_set_host_services(&services);
}

}  // namespace input_test
