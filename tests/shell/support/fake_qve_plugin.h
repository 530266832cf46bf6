#pragma once
// A video plugin's two frame exports, as the plugin host puts them into its table: the size the test
// sets and a frame drawn by the test's fill function (default: every byte the low byte of the width).
#include <atomic>
#include <cstdint>
#include <cstring>

#include "plugins/host_table.h"

namespace shell_test {

struct FakeQvePlugin {
  using Fill = void (*)(uint8_t* pixels, int32_t width, int32_t height);

  static inline std::atomic<int32_t> width{0}, height{0};
  static inline std::atomic<Fill> fill{nullptr};
  static inline std::atomic<uint64_t> reads{0};

  static void uniform(uint8_t* pixels, int32_t w, int32_t h) {
    std::memset(pixels, w & 0xFF, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  }
  static void get_size(int32_t* w, int32_t* h) {
    if (w) *w = width.load();
    if (h) *h = height.load();
  }
  static void read(void** buffer) {
    reads.fetch_add(1);
    const Fill f = fill.load();
    if (f && buffer && *buffer) f(static_cast<uint8_t*>(*buffer), width.load(), height.load());
  }

  FakeQvePlugin(int32_t w = 0, int32_t h = 0, Fill f = &uniform) {
    set_size(w, h);
    fill = f;
    host_table().video.qve_get_video_size = &get_size;
    host_table().video.qve_read_video2 = &read;
  }
  ~FakeQvePlugin() {
    host_table().video.qve_get_video_size = nullptr;
    host_table().video.qve_read_video2 = nullptr;
  }
  static void set_size(int32_t w, int32_t h) { width = w, height = h; }
};

}  // namespace shell_test
