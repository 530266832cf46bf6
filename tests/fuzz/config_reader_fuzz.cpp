// libFuzzer target for the configuration readers. The first input byte chooses the form, the rest is
// the file:
//   bit 0 clear: config.json, bit 0 set: the legacy config.ini;
//   bit 1 clear: parsed in memory: whatever record it gives, sanitised, is saved as text and read
//                back to the same record;
//   bit 1 set:   the program's start-up load from files: it never throws, and a file it cannot use
//                is still there afterwards, or kept byte for byte as a backup.
//
// -write_seeds=DIR writes a few files of each form to DIR and exits.
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/config_ini.h"
#include "config/config_json.h"
#include "config/config_store.h"
#include "tests/fuzz/fuzz_support.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool everywhere(int, int) {
  return true;
}

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The record config.json's text gives as the start-up load reads it; throws when it is unusable.
Config from_json_text(const std::string& text) {
  std::istringstream in(text);
  json j;
  in >> j;
  ConfigStore::ensure_groups(j);
  Config cfg;
  ConfigStore::from_json(j, cfg);
  return cfg;
}

std::string saved_text(Config cfg) {
  ConfigStore::sanitize(cfg, &everywhere);
  json j;
  ConfigStore::to_json(j, cfg);
  return ConfigStore::dump_config_text(j);
}

bool is_utf8(const std::string& text) {
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

// Text that is not UTF-8 is saved with U+FFFD for its bad bytes; then two names that differed only
// there are one name, so only its reading back is checked, not the record it reads to.
void check_round_trip(const Config& cfg, bool exact = true) {
  const std::string text = saved_text(cfg);
  Config back;
  try {
    back = from_json_text(text);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fuzz::fail("a saved configuration did not read back");
  }
  const std::string again = saved_text(back);
  if (exact && again != text) {
    // The first line that differs, for the report.
    size_t at = 0;
    while (at < text.size() && at < again.size() && text[at] == again[at]) ++at;
    const size_t line = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    std::fprintf(stderr, "saved:   %s\nread as: %s\n", text.substr(line, text.find('\n', at) - line).c_str(),
                 again.substr(line, again.find('\n', at) - line).c_str());
    fuzz::fail("a saved configuration read back to another record");
  }
}

void run_in_memory(bool ini, const std::string& text) {
  Config cfg;
  if (ini) {
    IniStructure structure;
    ini_parse(text, structure);
    ConfigStore::from_ini(structure, cfg);
  } else {
    try {
      cfg = from_json_text(text);
    } catch (const std::exception&) {
      return;  // refused as a whole: the load keeps the file and starts from the defaults
    }
  }
  check_round_trip(cfg, is_utf8(text));
}

void run_load(bool ini, const std::string& text) {
  const fs::path json_path = fuzz::scratch_path("config.json"), ini_path = fuzz::scratch_path("config.ini");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(json_path.parent_path())) fs::remove(e.path(), ec);
  fuzz::write_file(ini ? ini_path : json_path, text);
  ConfigStore::override_paths(json_path, ini_path);
  try {
    ConfigStore::load();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    fuzz::fail("the start-up load threw");
  }
  ConfigStore::override_paths({}, {});
  // What the user wrote is somewhere on disk afterwards, unchanged: in place, or as a backup.
  const fs::path original = ini ? ini_path : json_path;
  bool kept = false;
  for (const auto& e : fs::directory_iterator(original.parent_path())) {
    const auto name = e.path().filename().string();
    if (name.rfind(original.filename().string(), 0) == 0 && read_text(e.path()) == text) kept = true;
  }
  if (!kept) fuzz::fail("the start-up load lost the user's file");
  check_round_trip(g_config, is_utf8(text));
}

void make_seeds(const fuzz::SeedSink& put) {
  auto with_mode = [](uint8_t mode, const std::string& text) {
    std::vector<uint8_t> b{mode};
    b.insert(b.end(), text.begin(), text.end());
    return b;
  };
  json full;
  ConfigStore::to_json(full, ConfigStore::get_default());
  const std::string defaults = ConfigStore::dump_config_text(full);
  put("json-defaults", with_mode(0, defaults));
  put("json-values",
      with_mode(0, R"({"core":{"fps_modifier":250,"total_rerecords":-1,"cpu_cf":1.5},)"
                   R"("frontend":{"recent_rom_paths":["a.z64"],"window_x":-5,)"
                   R"("hotkeys":{"Quillon>File>Load ROM...":{"trigger":{"type":"keycode",)"
                   R"("value":79},"ctrl":true,"shift":false,"alt":false},"Quillon>X":{"key":13}}}})"));
  put("json-load-broken", with_mode(2, R"({"core":{"fps_modifier":"fast"}})"));
  const std::string ini =
      "\xEF\xBB\xBF[config]\r\nfps_modifier = 250\r\ncore.total_rerecords=-1\r\ncpu_cf=1.5e0\r\n"
      "window_x=abc\r\n; comment\r\n[recent_rom_paths]\r\n0=a.z64\r\n1=b.n64\r\n"
      "[hotkeys_Quillon>File>Load "
      "ROM...]\r\nkey=79\r\nctrl=1\r\n[persistent_folder_paths]\r\nmovie=D:\\m\r\n";
  put("ini", with_mode(1, ini));
  put("ini-load", with_mode(3, ini));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::handle_write_seeds(*argc, *argv, make_seeds);
  spdlog::set_default_logger(
      std::make_shared<spdlog::logger>("fuzz", std::make_shared<spdlog::sinks::null_sink_mt>()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool ini = (mode & 1) != 0;
  if (mode & 2)
    run_load(ini, text);
  else
    run_in_memory(ini, text);
  return 0;
}
