#pragma once
// The video tests' fixture: a fresh fake host and fake GL per test, a scratch data folder, the plugin
// attached with both, and no render thread left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "plugins/video/orvo_video.h"
#include "plugins/video/render_queue.h"
#include "plugins/video/video_config.h"
#include "plugins/video/video_plugin.h"
#include "tests/support/fake_gl.h"
#include "tests/support/fake_video_host.h"
#include "tests/support/test_paths.h"

namespace video_test {

namespace fvh = fake_video_host;

inline void send(uint8_t type, const void* payload = nullptr) {
  VireoSpec::Event e{};
  e.type = type;
  e.payload = const_cast<void*>(payload);
  VireoBuiltinOrvoVideoProcessEvent(e);
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Polls until `condition` holds; false after a minute (never a tight timing assert).
template <class F>
bool eventually(F condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fvh::clear();
    fake_gl::reset();
    folder = test_paths::scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fvh::set_data_folder(folder);
    video_testing::reset_attachments();
    vid_config_store(VideoSettings{});
    send(VireoSpec::event_attach, fvh::services());
    send(VireoSpec::event_gl_services, gl_services());
  }
  void TearDown() override {
    video_testing::set_dlist_override(nullptr);
    vid_stop_render_thread();
    video_testing::take_executed_commands();
  }
  virtual const VireoGLServices* gl_services() { return fake_gl::services(); }

  std::filesystem::path folder;
};

}  // namespace video_test
