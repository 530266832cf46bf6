// The texture cache on a real OpenGL context: uploads through every filter, binds on both units and
// evictions leave no OpenGL error.
#include <vector>

#include "plugins/video/geometry.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/rdp_state.h"
#include "plugins/video/texcache.h"
#include "tests/video/support/sdl_gl_services.h"
#include "tests/video/video_fixture.h"

namespace {

using namespace video_test;

// Each filter mode runs as one pass: settings are stored, the ROM-open event starts a render
// thread with its own context and cache, and a lambda runs there in place of a display list. The
// lambda fills texture memory, updates both units three times and records what unit 0 and unit 1
// hold. The settings must be stored before the event, and the thread stopped after the draw, or a
// pass would reuse the previous mode's cache. The records are compared once the last thread has
// stopped.
class TexcacheContext : public VideoTest {
 protected:
  const VireoGLServices* gl_services() override { return sdl_gl_services::services(); }
};

TEST_F(TexcacheContext, FilteredUploadsBindsAndEvictions) {
  struct Result {
    int32_t filter;
    GLenum error;
    uint32_t name0, name1, gl_width, bytes;
  };
  std::vector<Result> results;
  for (int32_t filter : {FILTER_NONE, FILTER_2XSAI, FILTER_XBRZ, FILTER_HQX}) {
    VideoSettings settings;
    settings.texture_filter = filter;
    settings.filter_scale = 3;
    settings.texture_cache_size = 0;  // every miss evicts what it may
    vid_config_store(settings);
    send(VireoSpec::event_rom_open);  // the cache is made with the context, in this filter mode
    ASSERT_TRUE(vid_render_thread_running());
    video_testing::set_dlist_override([&] {
      rdp_reset();
      geom.texture.tile0 = &rdp.tiles[0];
      geom.texture.tile1 = &rdp.tiles[1];
      for (uint32_t i = 0; i < 512; ++i) rdp.tmem[i] = uint8_t(i * 37);
      Result r{filter, GL_NO_ERROR, 0, 0, 0, 0};
      for (uint32_t round = 0; round < 3; ++round) {
        // A new first byte each round changes tile 0's texels, so its earlier entry no longer
        // matches and a fresh upload follows.
        rdp.tmem[0] = uint8_t(round);
        rdp_set_tile(0, TEXEL_RGBA, TEXEL_16BIT, 4, 0, 0, 0, 4, 0, 0, 4, 0);
        // Tile sizes carry two fraction bits: 15 << 2 is last texel 15, so tile 0 is 16 by 16.
        rdp_set_tile_size(0, 0, 0, 15 << 2, 15 << 2);
        rdp_set_tile(1, TEXEL_I, TEXEL_8BIT, 2, 256, 0, 2, 0, 2, 0, 0, 0);
        rdp_set_tile_size(1, 0, 0, 15 << 2, 7 << 2);
        texcache_update(0);
        texcache_update(1);
      }
      r.error = gl.GetError();
      r.name0 = texcache_current[0]->gl_name;
      r.name1 = texcache_current[1]->gl_name;
      r.gl_width = texcache_current[0]->gl_width;
      r.bytes = texcache_current[0]->bytes;
      texcache_bind_placeholder(1);
      if (r.error == GL_NO_ERROR) r.error = gl.GetError();
      results.push_back(r);
    });
    VireoBuiltinOrvoVideoProcessDList();
    vid_stop_render_thread();  // the next mode's cache comes with the next thread's context
  }
  ASSERT_EQ(results.size(), 4u);
  // Bytes grow with the square of the factor: 1024, 4096, 9216 and 9216. 2xSaI stays at 2 although
  // filter_scale is 3.
  const uint32_t factors[4] = {1, 2, 3, 3};
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "filter " << results[i].filter);
    EXPECT_EQ(results[i].error, GL_NO_ERROR);
    EXPECT_NE(results[i].name0, 0u);
    EXPECT_NE(results[i].name1, 0u);
    EXPECT_NE(results[i].name0, results[i].name1);
    EXPECT_EQ(results[i].gl_width, 16u);
    EXPECT_EQ(results[i].bytes, 16u * 16 * 4 * factors[i] * factors[i]);
  }
  EXPECT_TRUE(fvh::lines("error").empty());
}

}  // namespace
