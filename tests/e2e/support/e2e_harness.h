#pragma once
// Runs the real quillon.exe the way a user's unattended job does: a copy of the program in a scratch
// folder of its own, a config.json (silent mode on, the null plugins, the case's settings) in a scratch
// per-user folder that LOCALAPPDATA names, the case's command line, and a time limit. What comes back
// is the exit code, the run's log and the folders, so a case can look at the files the program left.
//
// Windows only (the program is a Windows program); the tests run under Wine.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct Config;

namespace e2e {

struct Case {
  // Folder name under the harness's scratch folder; may hold any characters.
  std::string name;
  // The arguments after the program path, as typed (UTF-8).
  std::vector<std::string> args;
  // Changes to the stored configuration (after the harness's silent mode and null plugins).
  std::function<void(Config&)> edit;
  // Wall-clock limit; past it the program is killed and the log's tail printed.
  uint32_t timeout_ms = 40'000;
  // Called with the running process's id until it returns true or the program ends (e.g. to close
  // its window). Empty: the program must end by itself.
  std::function<bool(DWORD pid)> while_running;
  // SDL's audio driver for the program: SDL's dummy output by default, so that a case plays the same
  // on any machine; empty leaves the machine's own (under Wine without a sound card, none opens).
  std::string audio_driver = "dummy";
};

struct Outcome {
  bool started = false;
  bool timed_out = false;
  DWORD exit_code = 0xFFFFFFFF;
  std::string log;             // the run's log file, UTF-8
  std::filesystem::path root;  // the program's folder (quillon.exe, logs/, files a case put there)
  std::filesystem::path appdata;  // LOCALAPPDATA; the program's files are in appdata/quillondesk
  std::string stacks;             // after a timeout: where the program's threads stood (under Wine)
};

// The case's folder, created with the program copied into it; files a case needs go here before run.
std::filesystem::path prepare(const Case& c);
// Runs the case in the folder prepare made (calls prepare when it was not called).
Outcome run(const Case& c);

// The visible main window ("myWindowClass") of the process, null while there is none.
HWND find_main_window(DWORD pid);
// Posts WM_CLOSE to the main window once it shows and has `title_prefix` in its title; true once posted.
bool close_when_titled(DWORD pid, const std::wstring& title_prefix);

// The demo ROM the build makes.
std::filesystem::path demo_rom();
// The lines of `log` that contain `text`, each from `text` on (the log's time and logger cut off).
std::vector<std::string> lines_from(const std::string& log, const std::string& text);
std::string read_file(const std::filesystem::path& path);
std::string u8(const std::filesystem::path& path);
std::filesystem::path from_u8(const std::string& text);

}  // namespace e2e
