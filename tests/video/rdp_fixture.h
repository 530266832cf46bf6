#pragma once
// The RDP tests' fixture: the plugin attached to the fake host, fresh RDP, geometry and depth-list
// state, and display lists of RDP commands run as a Fast3D task.
#include <cstdint>
#include <functional>

#include "plugins/video/draw.h"
#include "plugins/video/gbi.h"
#include "plugins/video/geometry.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/rdp_handoff.h"
#include "plugins/video/rdp_handoff_testing.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/render_hooks.h"
#include "tests/video/dlist_builder.h"
#include "tests/video/video_fixture.h"

namespace rdp_test {

namespace db = dlist_builder;
namespace frh = fake_rsp_host;

// The 64-bit RDP command words, as a display list holds them.
struct Cmd {
  uint32_t w0, w1;
};
inline Cmd set_tile(uint32_t tile, uint32_t format, uint32_t size, uint32_t line, uint32_t tmem,
                    uint32_t palette = 0, uint32_t cm_t = 0, uint32_t mask_t = 0, uint32_t cm_s = 0,
                    uint32_t mask_s = 0) {
  return {0xF5000000 | format << 21 | size << 19 | line << 9 | tmem,
          tile << 24 | palette << 20 | cm_t << 18 | mask_t << 14 | cm_s << 8 | mask_s << 4};
}
// Set tile size (0xF2), load tile (0xF4), load block (0xF3), load palette (0xF0).
inline Cmd tile_op(uint32_t op, uint32_t tile, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  return {op << 24 | (a & 0xFFF) << 12 | (b & 0xFFF), tile << 24 | (c & 0xFFF) << 12 | (d & 0xFFF)};
}
inline Cmd texture_image(uint32_t format, uint32_t size, uint32_t width, uint32_t address) {
  return {0xFD000000 | format << 21 | size << 19 | (width - 1), address};
}
inline Cmd other_modes(uint32_t high, uint32_t low) {
  return {0xEF000000 | (high & 0xFFFFFF), low};
}
inline Cmd cycle(uint32_t type) {
  return other_modes(type << 20, 0);
}

class RdpTest : public video_test::VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    gbi_init();
    geom_reset();
    rdp_reset();
    depth_list_init();
    video_testing::set_recording(true);
    video_testing::take_draws();
    // The conversions upload through the do-nothing GL, which keeps the images.
    video_gl_load(fake_gl::services()->get_proc_address);
    fake_gl::take_upload();
    db::write_microcode("RSP SW Version: 2.0G", 3);
    db::write_task({});
  }
  void TearDown() override {
    video_config.ignore_scissor = 0;
    video_testing::set_recording(false);
    VideoTest::TearDown();
    video_gl_unload();
  }
  // Runs one task of the given commands (then an end).
  void run(std::initializer_list<Cmd> cmds) {
    db::List list;
    for (const Cmd& c : cmds) list.cmd(c.w0, c.w1);
    list.cmd(0xB8000000);
    vid_process_dlist();
  }
  // Console bytes into RDRAM.
  static void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) frh::rdram_w8(address++, b);
  }
};

}  // namespace rdp_test
