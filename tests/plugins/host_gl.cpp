// The OpenGL context services (a context on a hidden SDL window) and the app-data path copier.
#include <SDL3/SDL.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/app_data.h"
#include "plugins/vireo_host.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

// The data folder goes below a scratch folder whose parents do not exist yet; the folder is resolved
// once per process, so this runs before any test.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    parent = test_paths::scratch_dir("app_data") / "not" / "yet";
#if defined(_WIN32)
    _wputenv_s(L"LOCALAPPDATA", parent.wstring().c_str());
#else
    setenv("LOCALAPPDATA", parent.c_str(), 1);
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
#endif
    video = SDL_Init(SDL_INIT_VIDEO);
  }
  // SDL stays up to the end: the OpenGL driver it loaded keeps allocations of its own, which the leak
  // checker can name (and is told to ignore) only while the driver is still mapped.
  fs::path parent;
  bool video = false;
};
Environment* g_env = static_cast<Environment*>(::testing::AddGlobalTestEnvironment(new Environment));

int attribute(SDL_GLAttr a) {
  int v = -12345;
  SDL_GL_GetAttribute(a, &v);
  return v;
}

// A block that leaves everything at its default except the given version byte and sample count.
std::array<uint8_t, 9> block(uint8_t version, int8_t samples = -1) {
  return {version, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, uint8_t(samples)};
}

// Creates with the block, destroys what was made, and returns the status.
int32_t create_and_drop(const std::array<uint8_t, 9>& b) {
  void* handle = nullptr;
  const int32_t r = host_gl_create_context(b.data(), &handle);
  if (r == 0) {
    EXPECT_EQ(host_gl_destroy_context(handle), 0);
  }
  return r;
}

TEST(HostGl, TheTableAndItsRefusalsOfNullArguments) {
  const VireoGLServices* gl = host_get_gl_services();
  ASSERT_NE(gl, nullptr);
  EXPECT_EQ(gl, host_get_gl_services());
  const auto b = block(0xFF);
  void* handle = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(gl->create(nullptr, &handle), 2);
  EXPECT_EQ(gl->create(b.data(), nullptr), 2);
  EXPECT_EQ(gl->destroy(nullptr), 0);
  EXPECT_EQ(gl->get_proc_address(nullptr), nullptr);
}

TEST(HostGl, TheVersionByteSetsOnlyTheNibblesThatAreNotNegative) {
  ASSERT_TRUE(g_env->video) << SDL_GetError();
  struct Case {
    uint8_t version;
    int major_before, minor_before, major, minor;
  };
  const Case cases[] = {{0x33, 1, 1, 3, 3}, {0xF3, 1, 7, 3, 7}, {0x0F, 5, 2, 5, 0}, {0xFF, 2, 1, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.version));
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, c.major_before);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, c.minor_before);
    create_and_drop(block(c.version));
    EXPECT_EQ(attribute(SDL_GL_CONTEXT_MAJOR_VERSION), c.major);
    EXPECT_EQ(attribute(SDL_GL_CONTEXT_MINOR_VERSION), c.minor);
  }
  SDL_GL_ResetAttributes();
}

// SDL reports sizes and samples of the current context, not the request: each case makes its
// context current and reads it back.
TEST(HostGl, MultisamplingIsTurnedOffAgainByACountOfZero) {
  ASSERT_TRUE(g_env->video) << SDL_GetError();
  SDL_GL_ResetAttributes();
  const std::array<uint8_t, 9> with = {0x12, 1, 8, 8, 8, 0xFF, 24, 8, 4};
  void* handle = nullptr;
  const int32_t r = host_gl_create_context(with.data(), &handle);
  EXPECT_EQ(attribute(SDL_GL_CONTEXT_PROFILE_MASK), SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  if (r == 0) {
    // Where the display has multisampled configurations the context has them.
    ASSERT_EQ(host_gl_make_current(handle), 0);
    EXPECT_EQ(attribute(SDL_GL_MULTISAMPLEBUFFERS), 1);
    EXPECT_GE(attribute(SDL_GL_MULTISAMPLESAMPLES), 4);
    EXPECT_GE(attribute(SDL_GL_STENCIL_SIZE), 8);
    EXPECT_EQ(host_gl_destroy_context(handle), 0);
  } else {
    EXPECT_TRUE(r == 1 || r == 100) << r;
  }

  // An unknown profile and negative fields keep what SDL holds; 0 samples turn multisampling off.
  const std::array<uint8_t, 9> without = {0xFF, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  ASSERT_EQ(host_gl_create_context(without.data(), &handle), 0) << SDL_GetError();
  EXPECT_EQ(attribute(SDL_GL_CONTEXT_PROFILE_MASK), SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  EXPECT_EQ(attribute(SDL_GL_CONTEXT_MAJOR_VERSION), 2);
  ASSERT_EQ(host_gl_make_current(handle), 0);
  EXPECT_EQ(attribute(SDL_GL_MULTISAMPLEBUFFERS), 0);
  EXPECT_GE(attribute(SDL_GL_DEPTH_SIZE), 24);
  EXPECT_EQ(host_gl_destroy_context(handle), 0);
  SDL_GL_ResetAttributes();
}

TEST(HostGl, ACompatibilityContextOnTheHiddenWindowIsMadeCurrentAndAnswers) {
  ASSERT_TRUE(g_env->video) << SDL_GetError();
  SDL_GL_ResetAttributes();
  const std::array<uint8_t, 9> b = {0x12, 1, 8, 8, 8, 8, 24, 8, 0};
  void* handle = nullptr;
  ASSERT_EQ(host_gl_create_context(b.data(), &handle), 0) << SDL_GetError();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(host_gl_make_current(handle), 0) << SDL_GetError();
  using GetString = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<GetString>(host_gl_get_proc_address("glGetString"));
  ASSERT_NE(get_string, nullptr);
  const unsigned char* version = get_string(0x1F02);  // GL_VERSION
  ASSERT_NE(version, nullptr);
  EXPECT_GE(reinterpret_cast<const char*>(version)[0], '2') << version;
  EXPECT_EQ(host_gl_destroy_context(handle), 0);
  SDL_GL_ResetAttributes();
}

TEST(HostGl, AnEsContextIsCreatedOrRefusedWithItsStatus) {
  ASSERT_TRUE(g_env->video) << SDL_GetError();
  SDL_GL_ResetAttributes();
  const std::array<uint8_t, 9> b = {0x03, 2, 8, 8, 8, 8, 24, 8, 0};
  const int32_t r = create_and_drop(b);
#if defined(_WIN32)
  // Wine offers no OpenGL ES.
  EXPECT_TRUE(r == 1 || r == 100) << r;
#else
  EXPECT_TRUE(r == 0 || r == 1 || r == 100) << r;
#endif
  SDL_GL_ResetAttributes();
}

TEST(HostAppData, TheCopierAnswersSizeCopyAndRefusal) {
  const fs::path dir = fs::absolute(platform::get_app_data_directory());
  EXPECT_EQ(dir, fs::absolute(g_env->parent / "quillondesk"));
  EXPECT_TRUE(fs::is_directory(dir));  // made with its missing parents
  const std::u8string u8 = dir.u8string();
  const std::string text(u8.begin(), u8.end());

  const size_t needed = host_copy_app_data_path(nullptr, 0);
  EXPECT_EQ(needed, text.size() + 1);
  std::vector<char> buffer(needed + 8, 'Z');
  EXPECT_EQ(host_copy_app_data_path(buffer.data(), needed - 1), 0u);
  EXPECT_EQ(buffer[0], 'Z');
  // The answer to a copy is the given size plus one, which plugins built against this host expect.
  EXPECT_EQ(host_copy_app_data_path(buffer.data(), needed), needed + 1);
  EXPECT_EQ(std::string(buffer.data()), text);
  EXPECT_EQ(buffer[needed], 'Z');
  EXPECT_EQ(host_copy_app_data_path(buffer.data(), needed + 8), needed + 9);
}

}  // namespace
