// The view tests' own host: the PNG screenshots it writes on every target; under Wine the hidden main
// window serving the dispatcher, the context with its replaceable core, and the driver's watchdog.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_paths.h"
#include "tests/views/support/png_writer.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <thread>

#include "frontend/main.h"
#include "frontend/views/edit_text_dialog.h"
#include "tests/views/support/view_host.h"
#endif

namespace {

// Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
// otherwise sign-extend and flood the higher bits. The bytes 00 00 01 02 give 258. The caller must
// make sure that four bytes exist at `at`.
uint32_t be32(const std::string& s, size_t at) {
  return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
         (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

}  // namespace

TEST(Png, ChunksCrcAndPixelsReadBack) {
  // 3 x 2 pixels, BGRA: red, green, blue / white, black, grey.
  const std::vector<uint8_t> bgra = {0,   0,   255, 255, 0, 255, 0, 255, 255, 0,  0,  255,
                                     255, 255, 255, 255, 0, 0,   0, 255, 64,  64, 64, 255};
  const auto path = test_paths::scratch_dir("views_util_png") / "tiny.png";
  ASSERT_TRUE(view_host::write_png(path, 3, 2, bgra));
  std::ifstream in(path, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

  std::string idat;
  std::vector<std::string> types;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so 12 bytes is the
  // smallest that can still follow. The 13-byte IHDR at 8 puts the next chunk at 8 + 12 + 13 = 33.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    // The CRC covers the type and the data but not the length field, so the slice starts at the
    // type.
    const std::string body = png.substr(at + 4, 4 + length);
    EXPECT_EQ(be32(png, at + 8 + length), libdeflate_crc32(0, body.data(), body.size())) << type;
    if (type == "IHDR") {
      EXPECT_EQ(be32(png, at + 8), 3u);
      EXPECT_EQ(be32(png, at + 12), 2u);
      // Eight bits a channel, colour type 2 (RGB without alpha), then zeros for compression,
      // filter and interlace. The explicit length 5 keeps the NULs, which would otherwise end the
      // string.
      EXPECT_EQ(png.substr(at + 16, 5), std::string("\x08\x02\x00\x00\x00", 5));
    }
    if (type == "IDAT") idat += png.substr(at + 8, length);
    types.push_back(type);
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

  // Two rows, each one filter byte and three pixels of three bytes: 20 bytes.
  std::vector<uint8_t> raw(2 * (1 + 3 * 3));
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t got = 0;
  ASSERT_EQ(libdeflate_zlib_decompress(d, idat.data(), idat.size(), raw.data(), raw.size(), &got),
            LIBDEFLATE_SUCCESS);
  libdeflate_free_decompressor(d);
  // Each row starts with filter 0, and BGRA has become RGB: the first pixel 0, 0, 255, 255 reads
  // 255, 0, 0.
  const std::vector<uint8_t> expected = {0, 255, 0,   0,   0, 255, 0, 0,  0,  255,
                                         0, 255, 255, 255, 0, 0,   0, 64, 64, 64};
  EXPECT_EQ(raw, expected);

  EXPECT_FALSE(view_host::write_png(path, 0, 2, bgra));
  EXPECT_FALSE(view_host::write_png(path, 4, 2, bgra));  // fewer pixels than the size says
}

#ifdef _WIN32

TEST(ViewHost, TheHiddenMainWindowAndTheContext) {
  HWND main = view_host::init();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(view_host::init(), main);  // once per process
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_EQ(g_main_ctx.hwnd, main);
  EXPECT_EQ(g_main_ctx.hinst, GetModuleHandleW(nullptr));
  EXPECT_TRUE(g_main_ctx.is_wine);
  EXPECT_TRUE(Main::is_on_gui_thread());
  ASSERT_EQ(g_main_ctx.core, &view_host::core());

  // A test replaces the core's operations it needs.
  EXPECT_FALSE(static_cast<bool>(g_main_ctx.core->vr_get_launched));
  view_host::core().vr_get_launched = [] { return true; };
  EXPECT_TRUE(g_main_ctx.core->vr_get_launched());
  // The core outlives this test, so the operation is emptied again; otherwise a repeated run would
  // fail the check above that it starts unset.
  view_host::core().vr_get_launched = nullptr;
}

TEST(ViewHost, TheDispatchersMessageIsServedOnTheGuiThread) {
  view_host::init();
  ASSERT_TRUE(g_main_ctx.dispatcher);
  bool on_gui = false;
  // Polled while the worker still runs, hence atomic; on_gui is read only after the join.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    g_main_ctx.dispatcher->invoke([&] { on_gui = Main::is_on_gui_thread(); });
    done = true;
  });
  const ULONGLONG end = GetTickCount64() + 30000;
  while (!done && GetTickCount64() < end) {
    // Wakes on queue input or after 20 ms, so the loop sees `done` even when no further message
    // arrives.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    view_host::pump();
  }
  worker.join();
  EXPECT_TRUE(on_gui);
}

TEST(ViewHost, TheDriversWatchdogCancelsADialogThatIsNeverFinished) {
  view_host::init();
  EditTextParams params;
  params.hwnd = g_main_ctx.hwnd;
  params.text = "left alone";
  // The single step never returns true, so the script cannot complete and only the watchdog can
  // end the dialog. The driver has to start before show, which holds this thread until the dialog
  // closes.
  view_host::Driver driver({[] { return false; }}, 50, 1500);
  driver.start();
  const auto result = EditTextDialog::show(params);
  EXPECT_FALSE(driver.finish());
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(view_host::find_dialog(g_main_ctx.hwnd), nullptr);
}

#endif
