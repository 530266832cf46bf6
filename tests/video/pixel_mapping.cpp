// The picture's mapping onto the frame buffer per aspect mode.
#include <gtest/gtest.h>

#include <cmath>

#include "plugins/video/video_config.h"
#include "plugins/video/video_context.h"

namespace {

TEST(PixelMapping, PerModeAndSize) {
  struct Case {
    uint32_t fb_w, fb_h, vi_w, vi_h;
    uint8_t mode;
    float scale_x, scale_y;
    bool pillarbox;
    float pillarbox_scale, pillarbox_offset, widescreen;
  } cases[] = {
      {1920, 1080, 320, 240, ASPECT_PILLARBOX, 4.5f, 4.5f, true, 0.75f, 240, 1},
      {1920, 1080, 320, 240, ASPECT_WIDESCREEN, 6, 4.5f, false, 1, 0, 0.75f},
      {1920, 1080, 320, 240, ASPECT_STRETCH, 6, 4.5f, false, 1, 0, 1},
      // Equal aspect: every mode scales alike.
      {640, 480, 320, 240, ASPECT_PILLARBOX, 2, 2, false, 1, 0, 1},
      {640, 480, 320, 240, ASPECT_WIDESCREEN, 2, 2, false, 1, 0, 1},
      {640, 480, 320, 240, ASPECT_STRETCH, 2, 2, false, 1, 0, 1},
      // Narrower than the picture: stretched, never letterboxed.
      {800, 1000, 320, 240, ASPECT_PILLARBOX, 2.5f, 1000.0f / 240, false, 1, 0, 1},
      {800, 1000, 320, 240, ASPECT_WIDESCREEN, 2.5f, 1000.0f / 240, false, 1, 0, 1},
      // No task drawn yet: mapped as 320 x 240, with finite scales.
      {640, 480, 0, 0, ASPECT_WIDESCREEN, 2, 2, false, 1, 0, 1},
      {1920, 1080, 0, 240, ASPECT_PILLARBOX, 4.5f, 4.5f, true, 0.75f, 240, 1},
      {640, 480, 320, 0, ASPECT_STRETCH, 2, 2, false, 1, 0, 1},
      // No frame buffer: nothing visible, nothing infinite.
      {0, 0, 320, 240, ASPECT_PILLARBOX, 0, 0, false, 1, 0, 1},
      {0, 480, 0, 0, ASPECT_WIDESCREEN, 0, 2, false, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fb_w << "x" << c.fb_h << " vi " << c.vi_w << "x" << c.vi_h
                                    << " mode " << int(c.mode));
    const PixelMapping m = vid_compute_pixel_mapping(c.fb_w, c.fb_h, c.vi_w, c.vi_h, c.mode);
    EXPECT_FLOAT_EQ(m.pixel_scale_x, c.scale_x);
    EXPECT_FLOAT_EQ(m.pixel_scale_y, c.scale_y);
    EXPECT_EQ(m.pillarbox, c.pillarbox);
    EXPECT_FLOAT_EQ(m.pillarbox_scale, c.pillarbox_scale);
    EXPECT_FLOAT_EQ(m.pillarbox_offset, c.pillarbox_offset);
    EXPECT_FLOAT_EQ(m.widescreen_factor, c.widescreen);
  }
}

}  // namespace
