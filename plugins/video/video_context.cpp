// The OpenGL context the host's GL services create on the render thread, the frame buffer object
// every draw renders into, the picture's mapping onto it, and the read-back of a frame.
#include "plugins/video/video_context.h"

#include <cstring>
#include <string>

#include "frontend/fatal_error.h"
#include "plugins/video/gl_api.h"
#include "plugins/video/render_hooks.h"
#include "plugins/video/video_config.h"
#include "plugins/video/video_plugin.h"

std::atomic<uint32_t> fb_width{0};
std::atomic<uint32_t> fb_height{0};
PixelMapping pixel_mapping;

namespace {

// The GL services' attribute block: version (major in the low nibble, minor in the high one),
// profile (0 core, 1 compatibility, 2 ES), red, green, blue, alpha, depth, stencil, samples.
struct ContextAttributes {
  uint8_t bytes[9];
};
constexpr ContextAttributes ES_3_0 = {{0x03, 2, 8, 8, 8, 0, 24, 8, 0}};
constexpr ContextAttributes DESKTOP_2_1 = {{0x12, 1, 8, 8, 8, 0, 24, 8, 0}};

struct ContextState {
  void* gl_context = nullptr;
  bool context_ready = false;
  bool is_gles = false;
  GLuint frame_fbo = 0;
  GLuint colour_rb = 0;
  GLuint depth_rb = 0;
  std::atomic<void*> readback_buffer{nullptr};
  // The frame buffer was made and no task has cleared it since.
  bool frame_clear_due = true;
  // The VI origin at the last clear: a game shows a finished frame by moving the origin, so a new
  // origin means the next task starts a new frame. A read-back does not: a vertical interrupt can
  // come between two tasks of one frame.
  uint32_t cleared_origin = 0;
  // The size last reported to a read-back caller, width in the high half; ~0 for none yet.
  std::atomic<uint64_t> reported_size{~uint64_t(0)};
};
ContextState ctx;

void* get_proc(const char* name) {
  const VireoGLServices* services = vid_gl_services();
  return services && services->get_proc_address ? services->get_proc_address(name) : nullptr;
}

// Creates a context and loads the functions the plugin calls; a context without them is destroyed
// again and reported as failed.
bool try_context(const ContextAttributes& attributes, bool gles) {
  const VireoGLServices* services = vid_gl_services();
  if (!services || !services->create) return false;
  void* handle = nullptr;
  if (services->create(attributes.bytes, &handle) != 0) return false;
  std::string missing;
  if (!video_gl_load(&get_proc, &missing)) {
    vid_log_error(gles ? "Error initializing GLAD (OpenGL ES 2.0+)" : "Error initializing GLAD (OpenGL)");
    vid_log_error("[OrvoVideo] OpenGL function missing: " + missing);
    if (services->destroy) services->destroy(handle);
    return false;
  }
  ctx.gl_context = handle;
  return true;
}

void delete_fbo() {
  if (!gl.DeleteFramebuffers) return;
  if (ctx.frame_fbo) gl.DeleteFramebuffers(1, &ctx.frame_fbo);
  if (ctx.colour_rb) gl.DeleteRenderbuffers(1, &ctx.colour_rb);
  if (ctx.depth_rb) gl.DeleteRenderbuffers(1, &ctx.depth_rb);
  ctx.frame_fbo = ctx.colour_rb = ctx.depth_rb = 0;
}

uint64_t pack_size(uint32_t w, uint32_t h) {
  return uint64_t(w) << 32 | h;
}

}  // namespace

PixelMapping vid_compute_pixel_mapping(uint32_t fb_w, uint32_t fb_h, uint32_t vi_w, uint32_t vi_h,
                                       uint8_t aspect_mode) {
  PixelMapping m;
  // Until a task has set the picture size, map the console's most common mode rather than divide by 0.
  if (vi_w == 0) vi_w = 320;
  if (vi_h == 0) vi_h = 240;
  const float fw = float(fb_w), fh = float(fb_h), vw = float(vi_w), vh = float(vi_h);
  if (fb_w != 0 && fb_h != 0) {
    const float fb_aspect = fw / fh, vi_aspect = vw / vh;
    if (fb_aspect > vi_aspect) {
      if (aspect_mode == ASPECT_WIDESCREEN) {
        m.widescreen_factor = vi_aspect / fb_aspect;
      } else if (aspect_mode == ASPECT_PILLARBOX) {
        m.pillarbox_scale = vi_aspect * fh / fw;
        m.pillarbox_offset = (1 - m.pillarbox_scale) * fw * 0.5f;
        m.pillarbox = true;
        m.pixel_scale_x = fw * m.pillarbox_scale / vw;
        m.pixel_scale_y = fh / vh;
        return m;
      }
    }
  }
  m.pixel_scale_x = fw / vw;
  m.pixel_scale_y = fh / vh;
  return m;
}

bool vid_context_ready() {
  return ctx.context_ready;
}

uint32_t vid_frame_fbo() {
  return ctx.frame_fbo;
}

bool vid_is_gles() {
  return ctx.is_gles;
}

bool vid_create_context() {
  if (try_context(ES_3_0, true)) {
    ctx.is_gles = true;
  } else {
    vid_log_info("OpenGL ES 3.0 context unavailable; falling back to desktop OpenGL.");
    const bool desktop = try_context(DESKTOP_2_1, false);
    runtime_assert(desktop, "Creating fallback desktop OpenGL context failed.");
    if (!desktop) return false;  // only when the fatal error has been replaced (tests)
    ctx.is_gles = false;
  }
  if (video_config.msaa > 0) vid_log_warn("MSAA is not supported with FBO rendering yet; ignoring it.");

  // The frame buffer's names, and the vertex arrays every draw reads, client-side over gl_vertices.
  gl.GenFramebuffers(1, &ctx.frame_fbo);
  gl.GenRenderbuffers(1, &ctx.colour_rb);
  gl.GenRenderbuffers(1, &ctx.depth_rb);
  const char* base = reinterpret_cast<const char*>(gl_vertices);
  struct Attribute {
    GLint components;
    size_t offset;
  } const attributes[6] = {{4, 0}, {4, 16}, {4, 32}, {2, 48}, {2, 56}, {1, 64}};
  for (GLuint i = 0; i < 6; ++i) {
    gl.VertexAttribPointer(i, attributes[i].components, GL_FLOAT, GL_FALSE, sizeof(GlVertex),
                           base + attributes[i].offset);
    gl.EnableVertexAttribArray(i);
  }
  gl.PolygonOffset(-3.0f, -3.0f);
  gl.Disable(GL_FRAMEBUFFER_SRGB);
  // ES has no sRGB switch: drop the error that call leaves.
  for (int i = 0; i < 8 && gl.GetError() != GL_NO_ERROR; ++i) {
  }
  vid_log_info(ctx.is_gles ? "OrvoVideo: running on an OpenGL ES 2.0 context."
                           : "OrvoVideo: running on a desktop OpenGL compatibility context.");
  ctx.context_ready = true;
  return true;
}

void vid_destroy_context() {
  delete_fbo();
  const VireoGLServices* services = vid_gl_services();
  if (ctx.gl_context && services && services->destroy) services->destroy(ctx.gl_context);
  ctx.gl_context = nullptr;
  ctx.context_ready = false;
  video_gl_unload();
}

void vid_create_fbo() {
  if (!ctx.context_ready) return;
  const uint32_t w = video_config.windowed_width, h = video_config.windowed_height;
  fb_width = w;
  fb_height = h;
  const VireoHostServices* host = vid_host();
  if (host && host->set_client_size) host->set_client_size(int32_t(w), int32_t(h));
  gl.BindRenderbuffer(GL_RENDERBUFFER, ctx.colour_rb);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(w), GLsizei(h));
  gl.BindRenderbuffer(GL_RENDERBUFFER, ctx.depth_rb);
  gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(w), GLsizei(h));
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  gl.BindFramebuffer(GL_FRAMEBUFFER, ctx.frame_fbo);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, ctx.colour_rb);
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, ctx.depth_rb);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  ctx.frame_clear_due = true;
}

void vid_init_renderer() {
  if (!ctx.context_ready && !vid_create_context()) return;
  texcache_init();
  combiner_init();
  rdp_mark_all_dirty();
  geom_mark_all_dirty();
  vid_update_pixel_scale();
}

void vid_shutdown_renderer() {
  combiner_destroy();
  texcache_destroy();
  if (!ctx.context_ready) return;
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  gl.Finish();
}

void vid_update_pixel_scale() {
  pixel_mapping =
      vid_compute_pixel_mapping(fb_width, fb_height, vi_width, vi_height, video_config.aspect_mode);
}

void vid_clear_screen() {
  if (!ctx.context_ready) return;
  // The whole frame, whatever scissor box the last display list left.
  const bool scissor = gl.IsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
  if (scissor) gl.Disable(GL_SCISSOR_TEST);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (scissor) gl.Enable(GL_SCISSOR_TEST);
}

void vid_clear_colour() {
  if (!ctx.context_ready) return;
  const bool scissor = gl.IsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
  if (scissor) gl.Disable(GL_SCISSOR_TEST);
  gl.BindFramebuffer(GL_FRAMEBUFFER, ctx.frame_fbo);
  gl.ClearColor(0, 0, 0, 1);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  if (scissor) gl.Enable(GL_SCISSOR_TEST);
}

bool vid_take_frame_clear(uint32_t vi_origin) {
  const bool due = ctx.frame_clear_due || vi_origin != ctx.cleared_origin;
  ctx.frame_clear_due = false;
  ctx.cleared_origin = vi_origin;
  return due;
}

void vid_set_readback_target(void* buffer) {
  ctx.readback_buffer = buffer;
}

void vid_note_reported_size(uint32_t width, uint32_t height) {
  ctx.reported_size = pack_size(width, height);
}

void vid_read_screen() {
  void* buffer = ctx.readback_buffer;
  if (!buffer || !ctx.context_ready) return;
  const uint32_t w = fb_width, h = fb_height;
  // The caller sized its buffer by the last size it was told; a rebuild since then changed it.
  if (ctx.reported_size != pack_size(w, h)) return;
  gl.Flush();
  gl.Finish();
  gl.BindFramebuffer(GL_FRAMEBUFFER, ctx.frame_fbo);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.ReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, buffer);
  // R, G, B, A to B, G, R, A in place.
  uint8_t* p = static_cast<uint8_t*>(buffer);
  const size_t count = size_t(w) * h;
  for (size_t i = 0; i < count; ++i, p += 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    std::memcpy(p, &v, 4);
  }
}
