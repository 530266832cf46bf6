#pragma once
// Shared by the status bar, ROM browser and recent-list tests: a core context whose launched and
// executing states the test sets (the header byte order is the core's own), cartridge images written
// in any byte order (large ones sparse), and a GUI thread for the views' hops to it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/core_api.h"
#include "core/rom.h"
#include "frontend/dispatcher.h"
#include "frontend/gui_channel.h"
#include "frontend/main.h"
#include "frontend/views/rom_browser.h"
#include "frontend/views/view_services.h"

namespace views_test {

struct FakeCore {
  CoreCtx ctx;
  std::atomic<bool> launched{false};
  std::atomic<bool> executing{false};
  FakeCore() {
    ctx.vr_byteswap_header = vr_byteswap_header;
    ctx.vr_get_launched = [this] { return launched.load(); };
    ctx.vr_get_core_executing = [this] { return executing.load(); };
  }
};

inline std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

struct RomSpec {
  std::string name = "QUILLON TEST";
  uint16_t country = 'E';  // low byte: the letter at 0x3E
  uint32_t crc1 = 0x01020304;
  uint64_t size = 0x2000;
};

enum class Order { z64, v64, n64 };

// The first 64 bytes of an image in native order: the marker, CRC1, the blank-padded name, country.
inline std::vector<uint8_t> header_bytes(const RomSpec& s) {
  std::vector<uint8_t> b(64, 0);
  b[0] = 0x80, b[1] = 0x37, b[2] = 0x12, b[3] = 0x40;
  for (int i = 0; i < 4; ++i) b[0x10 + i] = uint8_t(s.crc1 >> (24 - 8 * i));
  std::memset(&b[0x20], ' ', 20);
  std::memcpy(&b[0x20], s.name.data(), std::min<size_t>(s.name.size(), 20));
  b[0x3E] = uint8_t(s.country & 0xFF);
  b[0x3F] = uint8_t(s.country >> 8);
  return b;
}

inline std::vector<uint8_t> in_order(std::vector<uint8_t> b, Order order) {
  if (order == Order::v64)
    for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  if (order == Order::n64)
    for (size_t i = 0; i + 3 < b.size(); i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
  return b;
}

inline std::filesystem::path write_bytes(const std::filesystem::path& path,
                                         const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// The header in `order`, then a sparse tail up to the spec's size.
inline std::filesystem::path write_rom(const std::filesystem::path& path, const RomSpec& spec,
                                       Order order = Order::z64) {
  std::vector<uint8_t> bytes = in_order(header_bytes(spec), order);
  if (spec.size < bytes.size()) bytes.resize(spec.size);
  write_bytes(path, bytes);
  std::filesystem::resize_file(path, spec.size);
  return path;
}

// The test thread as the GUI thread, its queue carrying the views' hops. Pump it while a build runs.
class GuiThread {
 public:
  GuiThread() {
    Main::set_gui_thread();
    channel_ = std::make_shared<QueueChannel>();
    dispatcher_ = std::make_unique<Dispatcher>(channel_);
  }
  Dispatcher* dispatcher() { return dispatcher_.get(); }
  void pump_for(std::chrono::milliseconds t) {
    channel_->pump_for([this](intptr_t lparam) { dispatcher_->execute(lparam); }, t);
  }
  // Pumps until every started build has finished; false after a generous minute.
  bool finish_builds() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (RomBrowser::detail::active_builds() > 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pump_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  std::shared_ptr<QueueChannel> channel_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace views_test
