/*
 * Runs quillon.exe as a separate process in a folder of its own for each case and gathers what it
 * leaves behind. A test may call prepare() first to put ROMs and movies into that folder; run()
 * calls it again, writes the configuration, starts the program and polls it until it exits or its
 * time is up. The program finds that configuration because the LOCALAPPDATA passed to it points
 * into the case's folder. The log is read only once the process has ended.
 */
#include "tests/e2e/support/e2e_harness.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/config.h"
#include "config/config_store.h"
#include "frontend/string_conv.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

fs::path scratch_root() {
  static const fs::path root = test_paths::scratch_dir("e2e");
  return root;
}

fs::path case_root(const Case& c) {
  return scratch_root() / from_u8(c.name);
}

// The per-user file: silent mode, the null plugins and Orvo RSP, the data folders inside the case's
// folder, and the case's own settings.
void write_config(const fs::path& root, const fs::path& appdata, const Case& c) {
  const fs::path folder = appdata / "quillondesk";
  fs::create_directories(folder);
  Config cfg = ConfigStore::get_default();
  cfg.silent_mode = 1;
  cfg.selected_video_plugin = "<builtin>/NoVideo";
  cfg.selected_audio_plugin = "<builtin>/NoAudio";
  cfg.selected_input_plugin = "<builtin>/NoInput";
  cfg.selected_rsp_plugin = "";
  cfg.rom_directory = u8(root / "roms");
  cfg.saves_directory = u8(root / "save");
  cfg.screenshots_directory = u8(root / "screenshots");
  cfg.plugins_directory = u8(root / "plugin");
  cfg.backups_directory = u8(root / "backups");
  // The case's edit comes last so that it can replace any default set above.
  if (c.edit) c.edit(cfg);
  // save() takes no configuration, so g_config holds the case's settings just for the call; the
  // test process then gets its own back.
  const Config kept = g_config;
  g_config = cfg;
  ConfigStore::override_paths(folder / "config.json", root / "config.ini");
  ConfigStore::save();
  g_config = kept;
}

std::wstring quote(const std::wstring& arg) {
  // Quoted for CommandLineToArgvW: backslashes before a quote are doubled.
  std::wstring out = L"\"";
  // Backslashes are counted and held back, because how they are written depends on the character
  // after them.
  size_t slashes = 0;
  for (wchar_t ch : arg) {
    if (ch == L'\\') {
      ++slashes;
      continue;
    }
    // One backslash before a quote becomes three and the quote, read back as one backslash and a
    // literal quote. Before any other character the run is written unchanged.
    if (ch == L'"') out.append(slashes * 2 + 1, L'\\');
    else out.append(slashes, L'\\');
    slashes = 0;
    out += ch;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// The harness's own environment with the two variables replaced (the audio driver left out when the
// case leaves it to the machine); Wine keeps a block passed this way.
std::wstring environment_block(const fs::path& appdata, const std::string& audio_driver) {
  std::vector<std::wstring> vars;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    // The block is a row of null-terminated strings ended by an empty one.
    for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
      std::wstring v(p);
      const std::wstring upper = [&] {
        // Windows ignores case in variable names, so they are compared in upper case. An entry
        // that begins with '=' yields an empty name and is kept.
        std::wstring u = v.substr(0, v.find(L'='));
        for (auto& ch : u) ch = static_cast<wchar_t>(towupper(ch));
        return u;
      }();
      // Dropping the inherited values avoids duplicates and keeps the harness's audio driver from
      // reaching a case that names none.
      if (upper == L"LOCALAPPDATA" || upper == L"SDL_AUDIO_DRIVER") continue;
      vars.push_back(v);
    }
    FreeEnvironmentStringsW(env);
  }
  vars.push_back(L"LOCALAPPDATA=" + appdata.wstring());
  if (!audio_driver.empty())
    vars.push_back(L"SDL_AUDIO_DRIVER=" + std::wstring(audio_driver.begin(), audio_driver.end()));
  std::wstring block;
  for (const auto& v : vars) block += v + L'\0';
  // The second null in a row ends the block.
  return block + L'\0';
}

std::string newest_log(const fs::path& root) {
  fs::path newest;
  std::error_code ec;
  // Newest means the greatest file name, not the latest write time. Without a logs folder the loop
  // does not run and the result is empty.
  for (const auto& e : fs::directory_iterator(root / "logs", ec))
    if (e.path().extension() == ".log" && (newest.empty() || e.path().filename() > newest.filename()))
      newest = e.path();
  return newest.empty() ? std::string() : read_file(newest);
}

// Where a program that ran past its time stands: the stack of each of its threads, as Wine's debugger
// prints them ("bt all" covers every process of the wineserver; the program's are kept). Empty where
// there is no such debugger.
std::string thread_stacks(DWORD pid, const fs::path& scratch) {
  const fs::path file = scratch / "stacks.txt";
  // The handle must be inheritable for the debugger to write its output through it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileW(file.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return {};
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nullptr;
  si.hStdOutput = si.hStdError = out;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = L"winedbg.exe --command \"bt all\"";
  const bool started =
      CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  CloseHandle(out);
  if (!started) return {};
  // A debugger that hangs is ended after a minute; what it wrote until then is still read.
  if (WaitForSingleObject(pi.hProcess, 60'000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  char tag[32];
  // The id has at least four hex digits: process 0x2c gives " in process 002c ".
  std::snprintf(tag, sizeof tag, " in process %04lx ", static_cast<unsigned long>(pid));
  std::istringstream in(read_file(file));
  std::string line, kept;
  bool ours = false;
  while (std::getline(in, line)) {
    // A thread's header decides for all lines up to the next header; anything before the first one
    // is dropped.
    if (line.rfind("Backtracing for thread", 0) == 0) ours = line.find(tag) != std::string::npos;
    if (ours) kept += line + "\n";
  }
  return kept;
}

}  // namespace

std::string u8(const fs::path& path) {
  const auto s = path.u8string();
  return std::string(s.begin(), s.end());
}

// Goes through char8_t because a path built from plain char would be read in the active code page.
fs::path from_u8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// Binary mode keeps CR LF as it is. A file that cannot be opened reads as empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

fs::path demo_rom() {
  return test_paths::data_dir() / "roms" / "demo.z64";
}

// Each matching line counts once and is returned from the match on, without what stands before it.
std::vector<std::string> lines_from(const std::string& log, const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (const size_t at = line.find(text); at != std::string::npos) out.push_back(line.substr(at));
  }
  return out;
}

fs::path prepare(const Case& c) {
  const fs::path root = case_root(c);
  // A second call for the same case leaves the folder as it is, with the files the test has put
  // there.
  if (fs::exists(root / "quillon.exe")) return root;
  fs::create_directories(root);
  fs::copy_file(QUILLON_EXE, root / "quillon.exe", fs::copy_options::overwrite_existing);
  return root;
}

HWND find_main_window(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<Search*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        char cls[64] = {};
        GetClassNameA(h, cls, sizeof cls);
        // TRUE goes on to the next window, FALSE ends the search.
        if (owner != s->pid || std::string(cls) != "myWindowClass" || !IsWindowVisible(h)) return TRUE;
        s->found = h;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// False means not yet, so run() asks again at its next poll; true comes only after the close has
// been posted.
bool close_when_titled(DWORD pid, const std::wstring& title_prefix) {
  HWND h = find_main_window(pid);
  if (!h) return false;
  wchar_t title[256] = {};
  GetWindowTextW(h, title, 256);
  if (std::wstring(title).rfind(title_prefix, 0) != 0) return false;
  PostMessageW(h, WM_CLOSE, 0, 0);
  return true;
}

Outcome run(const Case& c) {
  Outcome out;
  out.root = prepare(c);
  out.appdata = out.root / "appdata";
  // Written anew for each run, so a case run twice does not start from settings the program saved
  // the first time.
  write_config(out.root, out.appdata, c);

  const fs::path exe = out.root / "quillon.exe";
  std::wstring cmd = quote(exe.wstring());
  for (const auto& a : c.args) cmd += L" " + quote(string_to_wstring(a));
  std::wstring env = environment_block(out.appdata, c.audio_driver);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // The case's folder is the working directory, so a relative argument such as demo.z64 is found
  // there.
  if (!CreateProcessW(exe.wstring().c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      env.data(), out.root.wstring().c_str(), &si, &pi)) {
    std::fprintf(stderr, "CreateProcessW failed (error %lu)\n", GetLastError());
    return out;
  }
  out.started = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.timeout_ms);
  bool hook_done = !c.while_running;
  while (true) {
    // This wait also paces the loop: the hook is called about every 50 ms until it returns true.
    if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    if (!hook_done) hook_done = c.while_running(pi.dwProcessId);
    if (std::chrono::steady_clock::now() > deadline) {
      out.timed_out = true;
      // The stacks have to be taken while the process still lives.
      out.stacks = thread_stacks(pi.dwProcessId, out.root);
      TerminateProcess(pi.hProcess, 99);
      // TerminateProcess does not wait for the end, and the exit code is final only after it.
      WaitForSingleObject(pi.hProcess, 10'000);
      break;
    }
  }
  GetExitCodeProcess(pi.hProcess, &out.exit_code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  out.log = newest_log(out.root);
  if (out.timed_out) {
    const std::string tail = out.log.size() > 4000 ? out.log.substr(out.log.size() - 4000) : out.log;
    std::fprintf(stderr, "quillon.exe (%s) ran past %u ms and was ended; its log ends:\n%s\n", c.name.c_str(),
                 c.timeout_ms, tail.c_str());
    if (!out.stacks.empty()) std::fprintf(stderr, "its threads stood at:\n%s\n", out.stacks.c_str());
  }
  return out;
}

}  // namespace e2e
