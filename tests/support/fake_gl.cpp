/*
 * Stands in for an OpenGL driver: stubs generated from the plugin's own function list record their
 * calls and imitate the few results that callers read back. create picks the context kind,
 * get_proc_address hands out the stubs by name, and the stubs write into one shared Fake. Its
 * mutex is held for a stub's whole body, and the readers return copies or move the records out.
 * reset() also wipes the options, so a test sets them after it.
 */
#include "tests/support/fake_gl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>

#include "plugins/video/gl_api.h"

namespace fake_gl {

namespace {

// The same list is expanded here, in NAMES and in ADDRESSES, so one index means the same function
// in all three.
enum FunctionIndex {
#define QN_FAKE_INDEX(ret, name, params) I_##name,
  QN_GL_ALL_FUNCTIONS(QN_FAKE_INDEX)
#undef QN_FAKE_INDEX
      FUNCTION_COUNT
};

const char* const NAMES[] = {
#define QN_FAKE_NAME(ret, name, params) "gl" #name,
    QN_GL_ALL_FUNCTIONS(QN_FAKE_NAME)
#undef QN_FAKE_NAME
};

struct Fake {
  std::mutex mutex;
  Options options;
  std::vector<Call> calls;
  std::vector<std::array<uint8_t, 9>> attempts;
  int live = 0;
  // The kind of the context created last; it selects the GetString text and the list of missing
  // functions, and counts as ES until a create succeeds.
  bool gles = true;
  // Starts at 1 because GL reserves 0 for no object.
  GLuint next_name = 1;
  float clear_colour[4] = {0, 0, 0, 0};
  std::vector<GLenum> enabled;
  std::vector<Upload> uploads;
  std::vector<std::string> sources;
  std::map<std::string, GLint> locations;
};

Fake& fake() {
  static Fake f;
  return f;
}

// The pointer test has to be if constexpr, since a pointer cannot be converted to double and that
// branch must not be compiled for one.
template <class T>
double number(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return 0;
  } else {
    return double(value);
  }
}

uint8_t channel(float v) {
  // Clamps first, then rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 2.0 gives 255.
  return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

template <int I, class F>
struct Stub;

template <int I, class R, class... A>
struct Stub<I, R(QN_GL_API*)(A...)> {
  static R QN_GL_API call(A... a) {
    Fake& f = fake();
    std::lock_guard lock(f.mutex);
    // Recorded before any effect, so the arguments are kept even where the stub does nothing more.
    f.calls.push_back({NAMES[I], {number(a)...}});
    if constexpr (I == I_GenFramebuffers || I == I_GenRenderbuffers || I == I_GenTextures) {
      auto fill = [&](GLsizei n, GLuint* names) {
        // Framebuffers, renderbuffers, textures, shaders and programs draw from one counter, so
        // two objects never share a name between resets.
        for (GLsizei i = 0; i < n; ++i) names[i] = f.next_name++;
      };
      fill(a...);
    } else if constexpr (I == I_ClearColor) {
      auto set = [&](GLfloat r, GLfloat g, GLfloat b, GLfloat al) {
        f.clear_colour[0] = r, f.clear_colour[1] = g, f.clear_colour[2] = b, f.clear_colour[3] = al;
      };
      set(a...);
    } else if constexpr (I == I_ReadPixels) {
      auto read = [&](GLint, GLint, GLsizei w, GLsizei h, GLenum, GLenum, void* data) {
        const uint8_t px[4] = {channel(f.clear_colour[0]), channel(f.clear_colour[1]),
                               channel(f.clear_colour[2]), channel(f.clear_colour[3])};
        uint8_t* p = static_cast<uint8_t*>(data);
        // Format and type are ignored: the buffer must hold w * h * 4 bytes, with no row padding.
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) std::memcpy(p + 4 * i, px, 4);
      };
      read(a...);
    } else if constexpr (I == I_TexImage2D) {
      auto upload = [&](GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum, GLenum, const void* pixels) {
        Upload u;
        u.width = uint32_t(w), u.height = uint32_t(h);
        // A null pointer only allocates storage in GL, so the upload keeps its size and has no
        // pixels. Otherwise four bytes a pixel are read, whatever the format argument says.
        if (pixels && w > 0 && h > 0) {
          const uint8_t* p = static_cast<const uint8_t*>(pixels);
          u.pixels.assign(p, p + size_t(w) * size_t(h) * 4);
        }
        f.uploads.push_back(std::move(u));
      };
      upload(a...);
    } else if constexpr (I == I_GetIntegerv) {
      auto get = [&](GLenum name, GLint* v) {
        if (v) *v = name == GL_MAX_TEXTURE_SIZE ? f.options.max_texture_size : 0;
      };
      get(a...);
    } else if constexpr (I == I_ShaderSource) {
      auto source = [&](GLuint, GLsizei n, const GLchar* const* strings, const GLint* lengths) {
        std::string text;
        // As in GL, a null length array or a negative length means the string ends at its NUL.
        for (GLsizei i = 0; i < n; ++i)
          text += lengths && lengths[i] >= 0 ? std::string(strings[i], size_t(lengths[i])) : std::string(strings[i]);
        f.sources.push_back(std::move(text));
      };
      source(a...);
    } else if constexpr (I == I_GetShaderiv || I == I_GetProgramiv) {
      auto get = [&](GLuint, GLenum name, GLint* v) {
        if (!v) return;
        // GL counts the NUL in the log length: "abc" reports 4, an empty log 0.
        if (name == GL_COMPILE_STATUS) *v = f.options.compile_status;
        else if (name == GL_LINK_STATUS) *v = f.options.link_status;
        else if (name == GL_INFO_LOG_LENGTH) *v = f.options.info_log.empty() ? 0 : GLint(f.options.info_log.size() + 1);
        else *v = 0;
      };
      get(a...);
    } else if constexpr (I == I_GetShaderInfoLog || I == I_GetProgramInfoLog) {
      auto log = [&](GLuint, GLsizei size, GLsizei* length, GLchar* text) {
        if (!text || size <= 0) return;
        // One byte is kept for the NUL: size 4 and the log "abcdef" give "abc", with a length of 3
        // that leaves the NUL out.
        const size_t n = std::min(f.options.info_log.size(), size_t(size - 1));
        std::memcpy(text, f.options.info_log.data(), n);
        text[n] = 0;
        if (length) *length = GLsizei(n);
      };
      log(a...);
    } else if constexpr (I == I_Enable) {
      // Enabling twice stores the value twice; Disable erases all copies, so one call is enough to
      // turn it off, as in GL.
      auto on = [&](GLenum cap) { f.enabled.push_back(cap); };
      on(a...);
    } else if constexpr (I == I_Disable) {
      auto off = [&](GLenum cap) { std::erase(f.enabled, cap); };
      off(a...);
    }
    if constexpr (I == I_GetString) {
      return reinterpret_cast<const GLubyte*>(f.gles ? "OpenGL ES 3.0 fake" : "2.1 fake");
    } else if constexpr (I == I_CheckFramebufferStatus) {
      return GL_FRAMEBUFFER_COMPLETE;
    } else if constexpr (I == I_CreateShader || I == I_CreateProgram) {
      return f.next_name++;
    } else if constexpr (I == I_GetUniformLocation) {
      auto locate = [&](GLuint, const GLchar* name) -> GLint {
        if (!name) return -1;
        // The size is read before the insertion: the first name gets 1, the second 2, and a
        // repeated name keeps its number because try_emplace leaves it alone.
        auto [it, added] = f.locations.try_emplace(name, GLint(f.locations.size() + 1));
        return it->second;
      };
      return locate(a...);
    } else if constexpr (I == I_IsEnabled) {
      auto is_on = [&](GLenum cap) -> GLboolean {
        return std::find(f.enabled.begin(), f.enabled.end(), cap) != f.enabled.end();
      };
      return is_on(a...);
    } else if constexpr (!std::is_void_v<R>) {
      // The remaining functions with a result answer zero or null.
      return R{};
    }
  }
};

// The pointer types come from VideoGl's members, so a stub follows its declaration there when that
// changes.
void* const ADDRESSES[] = {
#define QN_FAKE_ADDRESS(ret, name, params) \
  reinterpret_cast<void*>(&Stub<I_##name, decltype(VideoGl::name)>::call),
    QN_GL_ALL_FUNCTIONS(QN_FAKE_ADDRESS)
#undef QN_FAKE_ADDRESS
};

void* get_proc_address(const char* name) {
  // Hidden and unknown names both give null. The lists are matched against full names, such as
  // "glClear". The lock ends before the table scan, which reads only constants.
  if (!name) return nullptr;
  {
    std::lock_guard lock(fake().mutex);
    const auto& missing = fake().gles ? fake().options.missing_es : fake().options.missing_desktop;
    if (std::find(missing.begin(), missing.end(), name) != missing.end()) return nullptr;
  }
  for (int i = 0; i < FUNCTION_COUNT; ++i)
    if (std::strcmp(NAMES[i], name) == 0) return ADDRESSES[i];
  return nullptr;
}

// Gives 0 on success, 1 when the options refuse this kind and 2 for a null argument. Nine bytes
// are read from attributes, and a second byte of 2 asks for ES. The attempt is stored before the
// refusal check, so refused ones are listed too, but they leave the handle and the live count
// untouched.
int32_t create(const void* attributes, void** handle) {
  if (!attributes || !handle) return 2;
  Fake& f = fake();
  std::lock_guard lock(f.mutex);
  std::array<uint8_t, 9> block;
  std::memcpy(block.data(), attributes, 9);
  f.attempts.push_back(block);
  const bool gles = block[1] == 2;
  if (gles ? f.options.refuse_es : f.options.refuse_desktop) return 1;
  f.gles = gles;
  ++f.live;
  *handle = reinterpret_cast<void*>(uintptr_t(0x1000 + f.attempts.size()));
  return 0;
}

int32_t destroy(void* handle) {
  if (!handle) return 0;
  std::lock_guard lock(fake().mutex);
  --fake().live;
  return 0;
}

int32_t make_current(void*) {
  return 0;
}

const VireoGLServices SERVICES = {&create, &destroy, &make_current, &get_proc_address};

}  // namespace

void reset() {
  Fake& f = fake();
  std::lock_guard lock(f.mutex);
  f.options = {};
  f.calls.clear();
  f.attempts.clear();
  f.live = 0;
  f.gles = true;
  // Names start over here, so objects made before a reset can share a name with later ones.
  f.next_name = 1;
  std::fill(std::begin(f.clear_colour), std::end(f.clear_colour), 0.0f);
  f.enabled.clear();
  f.uploads.clear();
  f.sources.clear();
  f.locations.clear();
}

void set_options(const Options& options) {
  std::lock_guard lock(fake().mutex);
  fake().options = options;
}

const VireoGLServices* services() {
  return &SERVICES;
}

std::vector<Call> calls() {
  std::lock_guard lock(fake().mutex);
  return fake().calls;
}

std::vector<Call> calls(const std::string& name) {
  std::vector<Call> out;
  // calls() returns a copy with the lock already released, so its elements can be moved out
  // without touching the records.
  for (Call& c : calls())
    if (c.name == name) out.push_back(std::move(c));
  return out;
}

size_t count(const std::string& name) {
  return calls(name).size();
}

std::vector<std::array<uint8_t, 9>> create_attempts() {
  std::lock_guard lock(fake().mutex);
  return fake().attempts;
}

Upload take_upload() {
  std::lock_guard lock(fake().mutex);
  Upload last;
  // Only the newest upload is returned; the older ones are dropped with it.
  if (!fake().uploads.empty()) last = std::move(fake().uploads.back());
  fake().uploads.clear();
  return last;
}

std::vector<Upload> take_uploads() {
  std::lock_guard lock(fake().mutex);
  return std::exchange(fake().uploads, {});
}

std::vector<std::string> shader_sources() {
  std::lock_guard lock(fake().mutex);
  return fake().sources;
}

GLint uniform_location(const std::string& name) {
  std::lock_guard lock(fake().mutex);
  // find adds nothing, so asking from a test does not give the name a location.
  auto it = fake().locations.find(name);
  return it == fake().locations.end() ? -1 : it->second;
}

int live_contexts() {
  std::lock_guard lock(fake().mutex);
  return fake().live;
}

}  // namespace fake_gl
