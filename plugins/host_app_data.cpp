// The app-data path copier of the host-services record: the per-user data folder as UTF-8 text.
#include <cstring>
#include <exception>
#include <string>

#include "platform/app_data.h"
#include "plugins/vireo_host.h"

namespace {

// Built once; a failure to resolve the folder is retried at the next call.
const std::string* app_data_text() {
  static const std::string text = [] {
    const std::u8string u8 = std::filesystem::absolute(platform::get_app_data_directory()).u8string();
    return std::string(u8.begin(), u8.end());
  }();
  return &text;
}

}  // namespace

size_t host_copy_app_data_path(char* buffer, size_t size) {
  const std::string* text = nullptr;
  // Plugins call this through a plain function pointer: nothing may be thrown at them.
  try {
    text = app_data_text();
  } catch (const std::exception&) {
    return 0;
  }
  const size_t needed = text->size() + 1;
  if (!buffer) return needed;
  if (size < needed) return 0;
  std::memcpy(buffer, text->c_str(), needed);
  // The given size plus one, not the length: plugins built against this host rely on that answer.
  return size + 1;
}
