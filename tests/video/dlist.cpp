// The graphics task loop and the display-list control flow, run on synthetic tasks.
#include <cmath>
#include <limits>

#include "plugins/video/dl_flow.h"
#include "plugins/video/gbi.h"
#include "plugins/video/geometry.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/render_hooks.h"
#include "tests/video/dlist_builder.h"
#include "tests/video/video_fixture.h"

namespace {

using namespace video_test;
namespace db = dlist_builder;

// Fast3D-layout command words the tests use; 0xB4 (RDP half 1) is a visible marker.
uint32_t marker(uint32_t) {
  return 0xB4000000;
}
constexpr uint32_t kCall = 0x06000000, kBranch = 0x06010000, kEnd = 0xB8000000;

class Dlist : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    gbi_init();
    geom_reset();
    rdp_half_1 = 0;
  }
  void use(const std::string& id, db::Task task = {}) {
    db::write_microcode(id, 3);
    db::write_task(task);
    task_ = task;
  }
  void run() { vid_process_dlist(); }
  db::Task task_;
};

const std::string kFast3d = "RSP SW Version: 2.0G";
std::string f3dex() {
  std::string t = "RSP Gfx ucode F3DEX";
  t.resize(28, ' ');
  return t + "1.23";
}

TEST_F(Dlist, ModelviewDepthFromStackSize) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {63, 0}, {1024, 16}, {2048, 32}, {0xFFFFFFFF, 32}};
  for (auto [size, depth] : cases) {
    db::Task t;
    t.dram_stack_size = size;
    use(kFast3d, t);
    db::List().cmd(kEnd);
    run();
    EXPECT_EQ(geom.modelview_depth, depth) << size;
  }
}

TEST_F(Dlist, ListNearRdramEnd) {
  const std::pair<uint32_t, uint64_t> cases[] = {
      {0x7FFFF8, 1}, {0x7FFFFC, 0}, {0x800000, 0}, {0xFFFFFFF8, 0}, {0xFFFFFFFC, 0}};
  for (auto [start, commands] : cases) {
    fvh::clear();
    db::Task t;
    t.data_ptr = start;
    use(kFast3d, t);
    if (start < 0x800000) db::List(start).cmd(marker(0), 7);
    run();
    EXPECT_EQ(fvh::rcp_lag(), commands) << std::hex << start;
    EXPECT_EQ(dl_next_command_byte, 0u);
    EXPECT_FALSE(dl_in_task);
  }
}

TEST_F(Dlist, TaskStartResets) {
  use(kFast3d);
  db::List().cmd(kEnd);
  rdp.other_mode_high = 0xFFFFFF;
  rdp.other_mode_low = 0xFFFFFFFF;
  geom.modelview_index = 3;
  geom.modelview[0][0][1] = 5;
  run();
  // The low word is cleared; the high word's fields take their start values, bits 0-3 and 22 stay.
  EXPECT_EQ(rdp.other_mode_low, 0u);
  EXPECT_EQ(rdp.other_mode_high, 0x40000Fu | 3u << 4 | 3u << 6 | 6u << 9 | 1u << 19);
  EXPECT_EQ(geom.modelview_index, 0u);
  EXPECT_EQ(geom.modelview[0][0][1], 0.0f);
  EXPECT_EQ(geom.modelview[0][0][0], 1.0f);
  // The start command's reset: the task count and the tile pointers.
  EXPECT_GT(dl_task_count, 0u);
  rdp.load_tile = &rdp.tiles[2];
  vid_reset_task_state();
  EXPECT_EQ(dl_task_count, 0u);
  EXPECT_EQ(rdp.load_tile, &rdp.tiles[7]);
  EXPECT_EQ(geom.texture.tile0, &rdp.tiles[0]);
  EXPECT_EQ(geom.texture.tile1, &rdp.tiles[1]);
}

TEST_F(Dlist, ViSizes) {
  struct Case {
    uint32_t h, v, xs, ys, width, height;
  } cases[] = {
      {0, 0, 0, 0, 320, 240},
      {(108u << 16) | 748, (18u << 17) | (255u << 1), 0x200, 0x400, 320, 240},
      {(748u << 16) | 108, (255u << 17) | (18u << 1), 0x200, 0x400, 320, 240},  // start above end: spans 0
      {(128u << 16) | 768, (37u << 17) | (511u << 1), 0x400, 0x400, 640, 480},
  };
  for (const auto& c : cases) {
    uint32_t* vi = fvh::vi_registers();
    vi[fvh::VI_H_START] = c.h;
    vi[fvh::VI_V_START] = c.v;
    vi[fvh::VI_X_SCALE] = c.xs;
    vi[fvh::VI_Y_SCALE] = c.ys;
    vid_compute_vi_size();
    EXPECT_EQ(vi_width, c.width);
    EXPECT_EQ(vi_height, c.height);
  }
}

TEST_F(Dlist, SkippedTaskKeepsSizeAndCountsLag) {
  use(kFast3d);
  db::List().cmd(marker(0), 1).cmd(marker(0), 2).cmd(kEnd).cmd(marker(0), 3);
  vi_width = 123;
  fvh::set_frame_skipped(true);
  const uint32_t tasks = dl_task_count;
  run();
  EXPECT_EQ(vi_width, 123u);
  EXPECT_EQ(rdp_half_1, 2u);  // state commands still run; the end stops before the third
  EXPECT_EQ(fvh::rcp_lag(), 3u);
  EXPECT_EQ(dl_task_count, tasks + 1);
  EXPECT_TRUE(geom.dirty & 0x04);
}

TEST_F(Dlist, SelfBranchEndsAtTheBudget) {
  use(kFast3d);
  db::List().cmd(kBranch, db::kList);
  run();
  EXPECT_EQ(fvh::rcp_lag(), DL_COMMAND_BUDGET);
  EXPECT_EQ(fvh::lines("warn").size(), 1u);
  EXPECT_FALSE(dl_in_task);
}

TEST_F(Dlist, NestingLimit) {
  // List k marks k, calls list k + 1 and ends. Fast3D nests 10 levels, F3DEX 18.
  for (auto [id, deepest] : {std::pair{kFast3d, 9u}, std::pair{f3dex(), 17u}}) {
    gbi_init();
    use(id);
    for (uint32_t k = 0; k < 20; ++k)
      db::List(db::kList + k * 0x100).cmd(marker(k), k).cmd(kCall, db::kList + (k + 1) * 0x100).cmd(kEnd);
    run();
    EXPECT_EQ(rdp_half_1, deepest);
    EXPECT_EQ(fvh::rcp_lag(), 3u * (deepest + 1));  // every level ran its three commands
    fvh::clear();
  }
}

TEST_F(Dlist, CallBranchAndEnd) {
  use(kFast3d);
  // Param 2 of the display-list command is ignored; a branch replaces the level; an end at level 0
  // stops with commands following; targets outside RDRAM do nothing.
  db::List()
      .cmd(0x06020000, 0x300000)
      .cmd(kCall, 0x7FFFFC)
      .cmd(kBranch, 0x800000)
      .cmd(kCall, 0x300000)
      .cmd(marker(0), 5)
      .cmd(kEnd)
      .cmd(marker(0), 6);
  db::List(0x300000).cmd(kBranch, 0x300100);
  db::List(0x300100).cmd(marker(0), 4).cmd(kEnd);
  run();
  EXPECT_EQ(rdp_half_1, 5u);
  EXPECT_EQ(fvh::rcp_lag(), 9u);
}

TEST_F(Dlist, Cull) {
  struct Case {
    int clip[3][3];  // three vertices × (x, y, z)
    bool culled;
  } cases[] = {
      {{{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}, true},
      {{{-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}}, false},  // left and above, within depth
      {{{1, 1, 1}, {1, 1, 1}, {-1, 1, 1}}, false},       // x on both sides
      {{{1, -1, 1}, {1, -1, 1}, {1, -1, 1}}, true},
  };
  for (const auto& c : cases) {
    gbi_init();
    use(f3dex());
    for (int v = 0; v < 3; ++v) {
      geom.vertices[10 + v].clip_x = c.clip[v][0];
      geom.vertices[10 + v].clip_y = c.clip[v][1];
      geom.vertices[10 + v].clip_z = c.clip[v][2];
    }
    rdp_half_1 = 0;
    db::List().cmd(0xBE000000 | 20, 24).cmd(marker(0), 1).cmd(kEnd);
    run();
    EXPECT_EQ(rdp_half_1, c.culled ? 0u : 1u);
  }
  // First above last always culls; indices past the 80 vertices cull nothing.
  const std::pair<uint32_t, uint32_t> ranges[] = {{5, 2}, {70, 90}, {79, 32767}};
  for (auto [first, last] : ranges) {
    for (auto& v : geom.vertices) v.clip_x = v.clip_y = v.clip_z = 1;
    rdp_half_1 = 0;
    db::List().cmd(0xBE000000 | (first * 2), last * 2).cmd(marker(0), 1).cmd(kEnd);
    run();
    EXPECT_EQ(rdp_half_1, first > last ? 0u : 1u) << first << " " << last;
  }
}

TEST_F(Dlist, BranchOnDepth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float z;
    uint32_t vertex;
    int32_t depth;
    bool branches;
  } cases[] = {{5, 3, 5, true},     {6, 3, 5, false},  {nan, 3, 5, false},
               {-100, 3, -7, true}, {0, 80, 0, false}, {0, 2047, 0, false}};
  for (const auto& c : cases) {
    gbi_init();
    use(f3dex());
    if (c.vertex < GEOM_VERTEX_COUNT) geom.vertices[c.vertex].z = c.z;
    db::List().cmd(0xB4000000, 0x300000).cmd(0xB0000000 | (c.vertex * 2), uint32_t(c.depth)).cmd(kEnd);
    db::List(0x300000).cmd(0xB4000000, 9).cmd(kEnd);
    run();
    EXPECT_EQ(rdp_half_1, c.branches ? 9u : 0x300000u) << c.z << " " << c.vertex;
  }
}

TEST_F(Dlist, InlineRuns) {
  db::write_microcode("RSP", 4);
  db::forge_text_crc(db::kText, 0x8D91244F);  // a DKR microcode by its text CRC
  db::write_task({});
  // The inline block sets a marker and names itself again; the nested run is ignored.
  db::List().cmd(0x07020000, 0x300000).cmd(marker(0), 2).cmd(kEnd);
  db::List(0x300000).cmd(0xB4000000, 1).cmd(0x07020000, 0x300000);
  db::List(0x7FFFF8).cmd(0xB4000000, 3);
  run();
  ASSERT_EQ(ucode_current->type, UCODE_DKR);
  EXPECT_EQ(rdp_half_1, 2u);
  EXPECT_EQ(fvh::rcp_lag(), 3u);  // the inline commands are not counted as the list's
  // A run reaching past RDRAM does nothing.
  db::List().cmd(0x07020000, 0x7FFFF8).cmd(kEnd);
  rdp_half_1 = 0;
  run();
  EXPECT_EQ(rdp_half_1, 0u);
}

TEST_F(Dlist, LoadMicrocodeCommandSwitchesFamily) {
  use(f3dex());
  db::write_microcode("RSP SW Version: 2.0G", 8, 0x110000, 0x112000);
  // The load in a called list resumes the outermost list.
  db::List().cmd(kCall, 0x300000).cmd(marker(0), 1).cmd(kEnd);
  db::List(0x300000).cmd(0xB4000000, 0x112000).cmd(0xAF000000 | 0x7FF, 0x110000).cmd(marker(0), 9);
  run();
  EXPECT_EQ(ucode_current->type, UCODE_FAST3D);
  EXPECT_EQ(rdp_half_1, 1u);
}

}  // namespace
