/*
 * Gives each test a scratch folder, empty hooks, a default g_config and a logger named "VIW" whose
 * lines can be read back. The tests write or read the files as raw bytes, call ConfigStore, then
 * search log_text() for what it reported. Paths, hooks and logger are process-wide, so TearDown
 * undoes them, while g_config stays as the test left it until the next SetUp.
 */
#pragma once
// Shared fixture of the configuration tests: a scratch folder for config.json and config.ini, and
// the log lines of the store.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/config_store.h"
#include "tests/support/test_paths.h"

// A missing file reads as an empty string, so a comparison fails without a separate error.
inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class ConfigFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_paths::scratch_dir("config");
    json_path = dir / "config.json";
    ini_path = dir / "config.ini";
    ConfigStore::override_paths(json_path, ini_path);
    ConfigStore::set_hooks({});
    g_config = Config();
    sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    // Registering a name that spdlog already holds throws, so any earlier logger goes first.
    spdlog::drop("VIW");
    auto logger = std::make_shared<spdlog::logger>("VIW", sink);
    logger->set_pattern("%l %v");
    logger->set_level(spdlog::level::trace);
    spdlog::register_logger(logger);
  }
  void TearDown() override {
    spdlog::drop("VIW");
    ConfigStore::set_hooks({});
    ConfigStore::override_paths({}, {});
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string log_text() const {
    std::string out;
    for (auto& l : sink->last_formatted()) out += l;
    return out;
  }

  std::filesystem::path dir, json_path, ini_path;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink;
};
