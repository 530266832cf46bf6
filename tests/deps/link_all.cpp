// Every dependency links into one program of each target and does one real thing: a build with a
// library missing or mismatched fails here first, not in the code that uses it.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <libdeflate.h>
#include <lua.hpp>
#include <lz4frame.h>
#include <nlohmann/json.hpp>
#include <speex/speex_resampler.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <xxhash.h>

#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <SDL3/SDL.h>
#include <glad/gl.h>
extern "C" {
#include <libavformat/avformat.h>
}
#endif

TEST(Deps, TextAndJson) {
  // The width of 8 with zero fill puts four zeros before the four digits of 0xBEEF.
  EXPECT_EQ(fmt::format("{:08X}", 0xBEEFu), "0000BEEF");
  auto j = nlohmann::json::parse(R"({"a": [1, 2]})");
  EXPECT_EQ(j["a"][1], 2);
  std::ostringstream out;
  // The sink keeps a reference to the stream, so `out` is declared first and outlives the logger.
  auto logger = std::make_shared<spdlog::logger>("T", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  logger->info("[Core] {}", 42);
  EXPECT_NE(out.str().find("[Core] 42"), std::string::npos);
}

TEST(Deps, CompressionRoundTrips) {
  std::string text(10000, 'q');
  std::vector<char> packed(LZ4F_compressFrameBound(text.size(), nullptr));
  size_t n = LZ4F_compressFrame(packed.data(), packed.size(), text.data(), text.size(), nullptr);
  ASSERT_FALSE(LZ4F_isError(n));
  LZ4F_dctx* d;
  ASSERT_FALSE(LZ4F_isError(LZ4F_createDecompressionContext(&d, LZ4F_VERSION)));
  std::string back(text.size(), '\0');
  // Both sizes go in as capacities and come back as bytes written and consumed. One call suffices
  // because the whole frame and room for all 10000 bytes are there.
  size_t dst = back.size(), src = n;
  LZ4F_decompress(d, back.data(), &dst, packed.data(), &src, nullptr);
  LZ4F_freeDecompressionContext(d);
  EXPECT_EQ(back, text);

  auto* c = libdeflate_alloc_compressor(6);
  std::vector<char> gz(libdeflate_gzip_compress_bound(c, text.size()));
  size_t gn = libdeflate_gzip_compress(c, text.data(), text.size(), gz.data(), gz.size());
  libdeflate_free_compressor(c);
  auto* dc = libdeflate_alloc_decompressor();
  std::string back2(text.size(), '\0');
  // With no pointer for the actual size, success also means the output filled `back2` exactly; a
  // shorter result would be an error.
  EXPECT_EQ(libdeflate_gzip_decompress(dc, gz.data(), gn, back2.data(), back2.size(), nullptr), LIBDEFLATE_SUCCESS);
  libdeflate_free_decompressor(dc);
  EXPECT_EQ(back2, text);

  EXPECT_EQ(XXH64("", 0, 0), 0xEF46DB3751D8E999ull);
}

TEST(Deps, LuaErrorsUnwindCppFrames) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  ASSERT_EQ(luaL_dostring(L, "x = 6 * 7"), 0);
  lua_getglobal(L, "x");
  EXPECT_EQ(lua_tointeger(L, -1), 42);
  struct Guard {
    bool* ran;
    ~Guard() { *ran = true; }
  };
  static bool destructor_ran;
  // Static because a lambda without captures, which Lua needs as a plain function pointer, can
  // still reach it; reset here so a repeated run starts from false.
  destructor_ran = false;
  lua_pushcfunction(L, [](lua_State* s) -> int {
    Guard g{&destructor_ran};
    // Never returns: an unwinding exception runs the guard's destructor, while a longjmp would
    // skip it.
    return luaL_error(s, "boom");
  });
  EXPECT_NE(lua_pcall(L, 0, 0, 0), 0);
  EXPECT_TRUE(destructor_ran);  // Lua built as C++ throws, so the C++ frame was unwound
  lua_close(L);
}

TEST(Deps, Resampler) {
  int err = 0;
  SpeexResamplerState* r = speex_resampler_init(2, 32000, 44100, 5, &err);
  ASSERT_NE(r, nullptr);
  speex_resampler_destroy(r);
}

#ifdef _WIN32
TEST(Deps, WindowsOnlyLibraries) {
  // The linked library's own version, encoded as 3002000 for 3.2.0, not that of the headers.
  EXPECT_GE(SDL_GetVersion(), SDL_VERSIONNUM(3, 2, 0));
  EXPECT_NE(av_guess_format("nut", nullptr, nullptr), nullptr);
  // Taking the address makes the linker resolve the symbol without a call, which would need a GL
  // context.
  EXPECT_NE(reinterpret_cast<void*>(&gladLoadGL), nullptr);
}
#endif
