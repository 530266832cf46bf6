#pragma once
#include <filesystem>

// The full path of the running executable. Throws std::system_error when the system cannot tell.
std::filesystem::path get_app_path();
