#pragma once
// The rectangles and depth clears the draw path recorded while its recording was on
// (video_testing::set_recording in draw.h), for the tests.
#include <cstdint>
#include <vector>

namespace video_testing {

struct RecordedDraw {
  enum Kind { Fill, Texture, DepthClear } kind = Fill;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
  bool flip = false;
  float color[4] = {};
  const void* tile0 = nullptr;  // the geometry state's texture tiles while drawing
  const void* tile1 = nullptr;
};

// The draws since the last call, oldest first.
std::vector<RecordedDraw> take_draws();

}  // namespace video_testing
