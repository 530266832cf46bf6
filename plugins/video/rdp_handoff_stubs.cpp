// Recording stand-ins for the draw path's rectangles, depth clear and depth-image list; the draw path
// replaces them.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "plugins/video/geometry.h"
#include "plugins/video/rdp_handoff.h"
#include "plugins/video/rdp_handoff_testing.h"

// Records rectangles and depth clears in draws instead of drawing them, and keeps the depth images
// in order of last selection. depth_records owns the records and depth_current points at the front
// one, so that pointer holds until depth_list_init empties the list. take_draws hands over the
// recorded draws and starts an empty log.
DepthImageRecord* depth_current = nullptr;

namespace {
std::vector<std::unique_ptr<DepthImageRecord>> depth_records;  // front = most recently selected
std::vector<video_testing::RecordedDraw> draws;
}  // namespace

void depth_list_init() {
  depth_records.clear();
  depth_current = nullptr;
}

void depth_list_select(uint32_t address) {
  for (size_t i = 0; i < depth_records.size(); ++i)
    if (depth_records[i]->address == address) {
      // The record is moved out before the erase, which would otherwise destroy it. Its heap
      // address stays the same, so pointers to it survive the reordering.
      std::unique_ptr<DepthImageRecord> r = std::move(depth_records[i]);
      depth_records.erase(depth_records.begin() + std::ptrdiff_t(i));
      depth_records.insert(depth_records.begin(), std::move(r));
      depth_current = depth_records.front().get();
      return;
    }
  auto r = std::make_unique<DepthImageRecord>();
  r->address = address;
  // A new image starts marked as cleared, so rdp_set_depth_image clears the depth buffer on its
  // first selection.
  r->cleared = 1;
  depth_records.insert(depth_records.begin(), std::move(r));
  depth_current = depth_records.front().get();
}

DepthImageRecord* depth_list_find(uint32_t address) {
  for (auto& r : depth_records)
    if (r->address == address) return r.get();
  // A lookup neither creates a record nor changes the order.
  return nullptr;
}

void vid_draw_fill_rect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, const float color[4]) {
  video_testing::RecordedDraw d;
  d.kind = video_testing::RecordedDraw::Fill;
  d.x0 = float(ulx), d.y0 = float(uly), d.x1 = float(lrx), d.y1 = float(lry);
  for (int i = 0; i < 4; ++i) d.color[i] = color[i];
  draws.push_back(d);
}

void vid_draw_texture_rect(float ulx, float uly, float lrx, float lry, float s0, float t0, float s1, float t1,
                           bool flip) {
  video_testing::RecordedDraw d;
  d.kind = video_testing::RecordedDraw::Texture;
  d.x0 = ulx, d.y0 = uly, d.x1 = lrx, d.y1 = lry, d.s0 = s0, d.t0 = t0, d.s1 = s1, d.t1 = t1, d.flip = flip;
  // The tiles are noted now because rdp_texture_rect points them elsewhere after the draw.
  d.tile0 = geom.texture.tile0;
  d.tile1 = geom.texture.tile1;
  draws.push_back(d);
}

void vid_clear_depth() {
  video_testing::RecordedDraw d;
  d.kind = video_testing::RecordedDraw::DepthClear;
  draws.push_back(d);
}

namespace video_testing {
std::vector<RecordedDraw> take_draws() {
  return std::exchange(draws, {});
}
}  // namespace video_testing
