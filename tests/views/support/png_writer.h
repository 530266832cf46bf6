#pragma once
// Writes 32-bit BGRA pixels (rows top-down) as an 8-bit RGB PNG: the screenshots of the view tests.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace view_host {

bool write_png(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& bgra);

}  // namespace view_host
