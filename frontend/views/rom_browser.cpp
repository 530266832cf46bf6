// The ROM browser's candidates, header reading, row texts, order and builds, the same on every target.
// The list window itself is in rom_browser_win32.cpp.
#include "frontend/views/rom_browser.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/loggers.h"
#include "frontend/main.h"
#include "frontend/views/path_key.h"
#include "frontend/views/rom_browser_internal.h"
#include "frontend/views/rom_name.h"
#include "frontend/views/view_services.h"
#include "platform/detached_thread.h"

namespace fs = std::filesystem;

namespace RomBrowser {

namespace {

// Files this long or shorter hold no header worth reading.
constexpr uint64_t k_header_file_minimum = 4096;
// A file name cell holds at most this many bytes.
constexpr size_t k_file_name_cell_max = 259;

// What builds and searches read of the configuration, copied on the GUI thread.
struct SearchSettings {
  fs::path rom_directory;
  bool recursive = false;
  std::vector<std::string> recent;
};

std::mutex g_settings_mutex;  // guards g_settings
SearchSettings g_settings;

// Only ever try-locked: a second build is dropped, never queued.
std::mutex g_build_mutex;
std::atomic<uint64_t> g_build_requests{0};
std::atomic<int32_t> g_active_builds{0};

// GUI thread only.
std::vector<RomBrowserEntry> g_entries;

std::string utf8_of(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path path_of_utf8(const std::string& s) {
  return fs::path(std::u8string(s.begin(), s.end()));
}

SearchSettings settings_copy() {
  std::lock_guard lock(g_settings_mutex);
  return g_settings;
}

// Appends the folder's entries (its whole tree when `recursive`) in the walk's order. An unreadable
// subfolder is skipped; any other error ends the walk with what it found so far.
void walk_folder(const fs::path& folder, bool recursive, std::vector<fs::path>& out) {
  constexpr auto options = fs::directory_options::skip_permission_denied;
  std::error_code ec;
  if (recursive) {
    fs::recursive_directory_iterator it(folder, options, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec))
      out.push_back(it->path());
  } else {
    fs::directory_iterator it(folder, options, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  }
  if (ec) {
    Loggers::view_or_default()->warn("[Rombrowser] Listing '{}' stopped: {}", utf8_of(folder), ec.message());
  }
}

// Opens a candidate for reading; a folder counts as one that cannot be opened, as it does on Windows.
bool open_candidate(const fs::path& path, std::ifstream& file, uint64_t& size) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return false;
  file.open(path, std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (end < 0) return false;
  size = static_cast<uint64_t>(end);
  file.seekg(0, std::ios::beg);
  return true;
}

// The header of an open candidate longer than 4096 bytes, in native byte order.
std::optional<CoreROMHeader> read_header(std::ifstream& file, uint64_t size) {
  if (size <= k_header_file_minimum) return std::nullopt;
  uint8_t bytes[sizeof(CoreROMHeader)];
  if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return std::nullopt;
  ViewServices::byteswap_header(bytes);
  CoreROMHeader header;
  std::memcpy(&header, bytes, sizeof header);
  return header;
}

// The entries of candidates [first, end) into their slots of `results`; nothing else is touched.
void read_headers(const std::vector<fs::path>& candidates,
                  std::vector<std::optional<RomBrowserEntry>>& results, size_t first, size_t end) {
  for (size_t i = first; i < end; ++i) results[i] = read_entry(candidates[i]);
}

// The file-name cell's text: cut to the bound at a character boundary, so it stays valid UTF-8.
std::string file_name_cell(const std::string& path) {
  std::string name = utf8_of(path_of_utf8(path).stem());
  if (name.size() > k_file_name_cell_max) {
    size_t cut = k_file_name_cell_max;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

int sign(int v) {
  return (v > 0) - (v < 0);
}

}  // namespace

namespace internal {
std::vector<RomBrowserEntry>& entries() {
  return g_entries;
}
}  // namespace internal

void publish_search_settings() {
  ViewServices::assert_gui_thread("RomBrowser::publish_search_settings");
  SearchSettings s{ConfigStore::get_rom_directory(), g_config.is_rombrowser_recursion_enabled != 0,
                   g_config.recent_rom_paths};
  std::lock_guard lock(g_settings_mutex);
  g_settings = std::move(s);
}

bool has_rom_extension(const fs::path& path) {
  const std::u8string ext = path.extension().u8string();
  if (ext.size() != 4 || ext[0] != u8'.') return false;
  char lower[3];
  for (int i = 0; i < 3; ++i) {
    const auto c = static_cast<unsigned char>(ext[1 + i]);
    lower[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  const std::string_view e(lower, 3);
  return e == "z64" || e == "n64" || e == "v64" || e == "rom";
}

std::vector<fs::path> find_available_roms() {
  const SearchSettings s = settings_copy();
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(s.rom_directory, ec);
  if (ec) folder = s.rom_directory;

  std::vector<fs::path> raw;
  raw.reserve(s.recent.size());
  for (const std::string& r : s.recent) raw.push_back(path_of_utf8(r));
  // A missing folder still leaves the recent ROMs: a movie whose ROM is a recent one must find it.
  if (!folder.empty() && fs::is_directory(folder, ec)) {
    walk_folder(folder, s.recursive, raw);
  } else {
    Loggers::view_or_default()->warn("ROM directory does not exist; no ROMs will show in the ROM browser");
  }

  std::vector<fs::path> out;
  std::unordered_set<std::string> seen;
  for (fs::path& p : raw) {
    if (!has_rom_extension(p)) continue;
    if (!seen.insert(PathKey::of(utf8_of(p))).second) continue;
    out.push_back(std::move(p));
  }
  return out;
}

void cut_name(CoreROMHeader& header) {
  for (size_t i = 0; i + 1 < sizeof header.name; ++i) {
    if (header.name[i] == ' ' && header.name[i + 1] == ' ') {
      std::memset(header.name + i, 0, sizeof header.name - i);
      return;
    }
  }
}

std::optional<RomBrowserEntry> read_entry(const fs::path& path) {
  std::ifstream file;
  uint64_t size = 0;
  if (!open_candidate(path, file, size)) return std::nullopt;
  RomBrowserEntry entry{utf8_of(path), size, {}};
  if (auto header = read_header(file, size)) {
    entry.header = *header;
    cut_name(entry.header);
  }
  return entry;
}

fs::path find_available_rom(const std::function<bool(const CoreROMHeader&)>& predicate) {
  for (const fs::path& candidate : find_available_roms()) {
    std::ifstream file;
    uint64_t size = 0;
    if (!open_candidate(candidate, file, size)) {
      Loggers::view_or_default()->info("[Rombrowser] Failed to read file '{}'. Skipping!\n",
                                       utf8_of(candidate));
      continue;
    }
    if (auto header = read_header(file, size); header && predicate(*header)) return candidate;
  }
  return {};
}

int32_t country_flag_index(uint16_t country_code) {
  switch (country_code & 0xFF) {
    case 'D':
      return 0;
    case 'E':
      return 1;
    case 'J':
      return 2;
    case ' ':
    case '!':
    case '8':
    case 'P':
    case 'X':
    case 'p':
      return 3;
    case 'U':
      return 4;
    case 'I':
      return 5;
    case 'F':
      return 6;
    case 'S':
      return 7;
    case 0:
      return 9;
    case '7':
      return 10;
    default:
      return 8;
  }
}

std::optional<std::string> cell_text(const RomBrowserEntry& entry, int32_t column) {
  switch (column) {
    case 1:
      return rom_name_to_utf8(entry.header.name);
    case 2:
      return file_name_cell(entry.path);
    case 3:
      return fmt::format("{} MB", entry.size >> 20);
    default:
      return std::nullopt;
  }
}

int compare(const RomBrowserEntry& a, const RomBrowserEntry& b, int32_t column, int32_t ascending) {
  const RomBrowserEntry& l = ascending != 0 ? a : b;
  const RomBrowserEntry& r = ascending != 0 ? b : a;
  switch (column) {
    case 0:
      return sign(int(l.header.country_code) - int(r.header.country_code));
    case 1:
      return sign(std::memcmp(l.header.name, r.header.name, sizeof l.header.name));
    case 2: {
      // The file name as the column shows it, not the whole path, which would sort by folder.
      if (const int c = file_name_cell(l.path).compare(file_name_cell(r.path)); c != 0) return sign(c);
      return sign(l.path.compare(r.path));
    }
    case 3:
      return (l.size > r.size) - (l.size < r.size);
    default:
      return 0;
  }
}

void on_column_click(int32_t column) {
  ViewServices::assert_gui_thread("RomBrowser::on_column_click");
  if (column == g_config.rombrowser_sorted_column) g_config.rombrowser_sort_ascending ^= 1;
  g_config.rombrowser_sorted_column = column;
}

std::vector<RomBrowserEntry> get_roms() {
  ViewServices::assert_gui_thread("RomBrowser::get_roms");
  return g_entries;
}

void build_impl() {
  std::unique_lock lock(g_build_mutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    Loggers::view_or_default()->info("[Rombrowser] build_impl busy!");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    ViewServices::invoke_on_gui([] {
      publish_search_settings();
      internal::list_clear();
      g_entries.clear();
    });
    const std::vector<fs::path> candidates = find_available_roms();
    std::vector<std::optional<RomBrowserEntry>> results(candidates.size());
    const size_t half = candidates.size() / 2;
    {
      std::jthread first([&] { read_headers(candidates, results, 0, half); });
      std::jthread second([&] { read_headers(candidates, results, half, candidates.size()); });
    }
    std::vector<RomBrowserEntry> read;
    read.reserve(results.size());
    for (auto& r : results)
      if (r) read.push_back(std::move(*r));
    ViewServices::invoke_on_gui([&] {
      g_entries = std::move(read);
      internal::list_fill();
    });
  } catch (const std::exception& e) {
    // On its own thread nothing above would catch it, and the program would end.
    Loggers::view_or_default()->error("[Rombrowser] The build failed: {}", e.what());
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Loggers::view_or_default()->info("Rombrowser loading took {}ms", ms.count());
}

void build() {
  ++g_build_requests;
  if (Main::is_on_gui_thread()) publish_search_settings();
  ++g_active_builds;
  try {
    platform::start_detached_thread([] {
      build_impl();
      --g_active_builds;
    });
  } catch (const std::system_error& e) {
    --g_active_builds;
    Loggers::view_or_default()->error("[Rombrowser] No thread for the build: {}", e.what());
  }
}

namespace detail {
uint64_t build_requests() {
  return g_build_requests.load();
}
int32_t active_builds() {
  return g_active_builds.load();
}
}  // namespace detail

}  // namespace RomBrowser
