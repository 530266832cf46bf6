// The core starting a movie with the ROM browser's search bound as its ROM finder: the movie's ROM is
// found among the recent ROMs, also while the ROM folder is missing.
#include <gtest/gtest.h>

#include "config/config.h"
#include "core/emu_run.h"
#include "frontend/views/rom_browser.h"
#include "tests/support/test_paths.h"
#include "tests/views/views_test_support.h"
#include "tools/headless/headless_host.h"

namespace fs = std::filesystem;
using namespace views_test;

namespace {

fs::path write_movie(const fs::path& path, uint32_t crc1, const char* rom_name) {
  CoreVCRMovieHeader h{};
  h.magic = 0x1A564D51;
  h.version = 3;
  h.rom_crc1 = crc1;
  std::strncpy(h.rom_name, rom_name, sizeof h.rom_name - 1);
  std::vector<uint8_t> bytes(sizeof h);
  std::memcpy(bytes.data(), &h, sizeof h);
  return write_bytes(path, bytes);
}

TEST(RomSearch, TheCoreFindsAMoviesRomAmongTheRecentOnes) {
  headless::init();
  core_set_engine_override(core_idle_engine);
  headless::params().find_available_rom = RomBrowser::find_available_rom;
  ViewServices::set({.core = &headless::ctx()});
  Main::set_gui_thread();

  const fs::path dir = test_paths::scratch_dir("rom-search");
  headless::set_saves_folder(dir / "saves");
  fs::create_directories(dir / "saves");
  // The generated demo ROM, in swapped byte order, known only as a recent ROM.
  const fs::path recent = dir / "recent" / "Demo.v64";
  fs::create_directories(recent.parent_path());
  fs::copy_file(test_paths::data_dir() / "roms" / "demo.v64", recent);
  const fs::path decoy =
      write_rom(dir / "recent" / "decoy.z64", {.name = "QUILLON DEMO", .crc1 = 0x1}, Order::z64);
  g_config.rom_directory = utf8(dir / "no-such-folder");
  g_config.recent_rom_paths = {utf8(dir / "recent" / "gone.z64"), utf8(decoy), utf8(recent)};
  RomBrowser::publish_search_settings();

  // CRC1 "DEMO" as a host number; the name without regard to case.
  const fs::path movie = write_movie(dir / "demo.qmv", 0x4F4D4544, "quillon demo");
  ASSERT_EQ(headless::ctx().vr_start_rom(movie), CoreResult::res_ok);
  EXPECT_EQ(headless::ctx().vr_get_rom_path(), recent);
  ASSERT_EQ(headless::ctx().vr_close_rom(true), CoreResult::res_ok);

  // Without the recent entry nothing matches, and the start fails with "no matching ROM".
  g_config.recent_rom_paths = {utf8(decoy)};
  RomBrowser::publish_search_settings();
  EXPECT_EQ(headless::ctx().vr_start_rom(movie), CoreResult::vr_no_matching_rom);
  EXPECT_FALSE(headless::ctx().vr_get_launched());
  core_set_engine_override({});
}

}  // namespace
