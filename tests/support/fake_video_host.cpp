/*
 * Fills the service record the video plugin attaches to, borrowing the memories and the SP, MI and
 * DP registers from the RSP fake and adding its own VI registers. The plugin's calls into the host
 * land in lists, which tests read back as copies. One mutex guards the lists, the flag and the
 * folder, while the register and memory words are shared directly without it. clear() resets both
 * fakes but keeps the record, so an attached plugin's pointers stay valid.
 */
#include "tests/support/fake_video_host.h"

#include <cstring>
#include <mutex>

#include "tests/support/fake_rsp_host.h"

namespace fake_video_host {

namespace {

struct Fake {
  std::mutex mutex;
  VireoHostServices record{};
  uint32_t vi[VI_COUNT] = {};
  bool frame_skipped = false;
  uint64_t lag = 0;
  std::vector<LogLine> logs;
  std::vector<std::pair<int32_t, int32_t>> resizes;
  std::string folder_utf8;
  bool has_folder = false;
};

Fake& fake() {
  static Fake f;
  return f;
}

// The callbacks receive only the text, so the level is built in as a template argument, one
// function for each level. A null text is logged as an empty line.
template <const char* Level>
void log_line(const char* text) {
  std::lock_guard lock(fake().mutex);
  fake().logs.push_back({Level, text ? text : ""});
}
// Named arrays, because a string literal cannot be a template argument.
constexpr char TRACE[] = "trace", INFO[] = "info", WARN[] = "warn", ERROR_[] = "error";

bool frame_skipped() {
  std::lock_guard lock(fake().mutex);
  return fake().frame_skipped;
}

int32_t speed_mode() {
  return 0;
}

void set_client_size(int32_t width, int32_t height) {
  std::lock_guard lock(fake().mutex);
  fake().resizes.emplace_back(width, height);
}

// The host's copier: the size with the NUL for a null buffer, 0 for a too small one, else the size
// given plus one.
size_t copy_path(char* buffer, size_t size) {
  std::lock_guard lock(fake().mutex);
  const Fake& f = fake();
  if (!f.has_folder) return 0;
  // With a five-byte path, a null buffer gives 6, a size of 5 gives 0, and a size of 10 copies 6
  // bytes and returns 11.
  if (!buffer) return f.folder_utf8.size() + 1;
  if (size < f.folder_utf8.size() + 1) return 0;
  std::memcpy(buffer, f.folder_utf8.c_str(), f.folder_utf8.size() + 1);
  return size + 1;
}

void process_dlist() {}

}  // namespace

// Each call writes the same pointers into the same record, so calling it again changes nothing for
// a plugin already attached.
VireoHostServices* services() {
  Fake& f = fake();
  VireoHostServices& h = f.record;
  fake_rsp_host::State& m = fake_rsp_host::state();
  h.rdram = m.rdram, h.dmem = m.dmem, h.imem = m.imem;
  h.sp_register = m.sp, h.mi_register = m.mi, h.dpc_register = m.dpc;
  h.vi_register = f.vi;
  h.process_dlist = &process_dlist;
  h.log_trace = &log_line<TRACE>;
  h.log_info = &log_line<INFO>;
  h.log_warn = &log_line<WARN>;
  h.log_error = &log_line<ERROR_>;
  h.get_speed_mode = &speed_mode;
  h.get_frame_skipped = &frame_skipped;
  h.copy_app_data_path = &copy_path;
  h.rcp_lag_counter = &f.lag;
  h.set_client_size = &set_client_size;
  return &h;
}

void clear() {
  // Runs before the lock is taken, as the RSP fake's state is not covered by this mutex.
  fake_rsp_host::clear();
  std::lock_guard lock(fake().mutex);
  Fake& f = fake();
  std::memset(f.vi, 0, sizeof f.vi);
  f.frame_skipped = false;
  f.lag = 0;
  f.logs.clear();
  f.resizes.clear();
}

void set_frame_skipped(bool skipped) {
  std::lock_guard lock(fake().mutex);
  fake().frame_skipped = skipped;
}

uint32_t* vi_registers() {
  // The live words, not a copy: what a test writes here is what the plugin reads through
  // vi_register.
  return fake().vi;
}

uint64_t rcp_lag() {
  std::lock_guard lock(fake().mutex);
  return fake().lag;
}

void set_data_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(fake().mutex);
  const std::u8string u = folder.u8string();
  // Converted once here, byte by byte from char8_t to char, so copy_path only has to copy.
  fake().folder_utf8.assign(u.begin(), u.end());
  fake().has_folder = !folder.empty();
}

std::vector<LogLine> logs() {
  std::lock_guard lock(fake().mutex);
  return fake().logs;
}

std::vector<std::string> lines(const std::string& level) {
  std::vector<std::string> out;
  // Filters a copy, so the mutex is not held while the result is built.
  for (const LogLine& l : logs())
    if (l.level == level) out.push_back(l.text);
  return out;
}

std::vector<std::pair<int32_t, int32_t>> resizes() {
  std::lock_guard lock(fake().mutex);
  return fake().resizes;
}

}  // namespace fake_video_host
