#pragma once
#include <filesystem>
#include <string>

namespace test_paths {
// Folder of files the build generates for tests (test ROMs, fixtures), as this program sees it.
std::filesystem::path data_dir();
// The tests/ folder of the source tree (checked-in expected files).
std::filesystem::path source_dir();
// A fresh empty folder for one test's files, removed again when the process ends normally.
std::filesystem::path scratch_dir(const std::string& name);
}  // namespace test_paths
