#pragma once
// Helpers of the file-reader fuzz targets: a scratch file per process for the readers that only take
// a path, and the -write_seeds=DIR option that writes a target's seed corpus and exits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// A file name in a folder of this process's own (removed again at exit).
inline std::filesystem::path scratch_path(std::string_view name) {
  static const std::filesystem::path dir = [] {
    // Memory-backed where there is such a folder: some readers' writes flush to the disk.
    std::error_code ec;
    const auto base = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                    : std::filesystem::temp_directory_path();
    auto d = base / ("qn-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    static const auto remove_at_exit = d;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(remove_at_exit, ec);
    });
    return d;
  }();
  return dir / std::string(name);
}

inline void write_file(const std::filesystem::path& p, const uint8_t* data, size_t size) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

inline void write_file(const std::filesystem::path& p, std::string_view text) {
  write_file(p, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Writes the seeds that `make` names (file name, bytes) into the folder of a -write_seeds=DIR
// argument, then exits; returns when there is no such argument.
using SeedSink = std::function<void(const std::string&, const std::vector<uint8_t>&)>;
inline void handle_write_seeds(int argc, char** argv, const std::function<void(const SeedSink&)>& make) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-write_seeds=", 0) != 0) continue;
    const std::filesystem::path dir = arg.substr(13);
    std::filesystem::create_directories(dir);
    make([&](const std::string& name, const std::vector<uint8_t>& bytes) {
      write_file(dir / name, bytes.data(), bytes.size());
    });
    std::exit(0);
  }
}

inline std::vector<uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Aborts with a message: the target's invariants are checked in release builds too.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

}  // namespace fuzz
