// The boundary records: defaults, core_create, the context's operations, plugin-name copies.
// This program binds the core to a record left at its defaults (no headless host).
#include <gtest/gtest.h>

#include <cstring>

#include "config/config.h"
#include "core/core_api.h"
#include "core/emu_run.h"
#include "tests/core/core_rom_fixture.h"
#include "tests/support/test_paths.h"

namespace {

Config config;
CoreParams params;
CoreCtx* ctx = nullptr;

class Boundary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    params.config = &config;
    // The loggers are emptied on purpose, so that a later test can tell that core_create filled
    // them.
    params.log_trace = nullptr;
    params.log_info = nullptr;
    params.log_warn = nullptr;
    params.log_error = nullptr;
    ASSERT_EQ(core_create(&params, &ctx), CoreResult::res_ok);
  }
};

// Runs first (gtest keeps declaration order): nothing was loaded yet.
TEST_F(Boundary, BeforeAnyRom) {
  EXPECT_EQ(ctx->rom, nullptr);
  const CoreROMHeader* h = ctx->vr_get_rom_header();
  ASSERT_NE(h, nullptr);
  const auto* bytes = reinterpret_cast<const uint8_t*>(h);
  // Before any load the header is a valid pointer to zeros, not null, so callers can read it at
  // any time.
  EXPECT_TRUE(std::all_of(bytes, bytes + sizeof *h, [](uint8_t v) { return v == 0; }));
  EXPECT_TRUE(ctx->vr_get_rom_path().empty());
  EXPECT_FALSE(ctx->vr_get_launched());
}

TEST_F(Boundary, CreateFillsLoggingAndKeepsOneContext) {
  ASSERT_TRUE(params.log_trace && params.log_info && params.log_warn && params.log_error);
  // The filled-in logger must be callable, not merely non-empty.
  params.log_info("nothing happens");
  CoreCtx* again = nullptr;
  EXPECT_EQ(core_create(&params, &again), CoreResult::res_ok);
  // A second call hands out the existing context, so pointers from the first call stay good.
  EXPECT_EQ(again, ctx);
  EXPECT_NE(ctx->rdram, nullptr);
  EXPECT_NE(ctx->vi_register, nullptr);
  EXPECT_NE(ctx->PIF_RAM, nullptr);
  EXPECT_EQ(CORE_RDRAM, ctx->rdram);
}

TEST_F(Boundary, EveryOperationIsCallable) {
// The list takes a macro as its argument and applies it to every name. A new operation needs an
// entry here and a higher total below.
#define QN_OPS(X)                                                                                              \
  X(vr_byteswap_header) X(vr_get_rom_path) X(vr_get_lag_count) X(vr_get_core_executing) X(vr_get_launched)     \
  X(vr_get_frame_advance) X(vr_get_paused) X(vr_get_pause_reached) X(vr_pause_emu) X(vr_resume_emu)            \
  X(vr_wait_increment) X(vr_wait_decrement) X(vr_start_rom) X(vr_close_rom) X(vr_reset_rom)                    \
  X(vr_frame_advance) X(vr_get_speed_mode)                                                                     \
  X(vr_get_effective_speed_mode) X(vr_set_speed_mode) X(vr_get_frame_skipped) X(vr_get_gs_button)              \
  X(vr_set_gs_button) X(vr_get_vis_per_second) X(vr_get_rom_header) X(vr_country_code_to_country_name)         \
  X(timer_init) X(vr_update_speed_mode) X(vr_invalidate_visuals) X(core_vr_recompile) X(timer_get_timings)     \
  X(vcr_parse_header) X(vcr_read_inputs) X(vcr_start_playback) X(vcr_start_record) X(vcr_resume_recording)     \
  X(vcr_replace_author_info) X(vcr_get_seek_info) X(vcr_begin_seek) X(stop_seek) X(vcr_is_seeking)             \
  X(vcr_write_backup) X(vcr_stop_all) X(vcr_get_path) X(vcr_get_task) X(vcr_get_length_samples)                \
  X(vcr_get_length_vis) X(vcr_get_current_vi) X(vcr_get_inputs) X(vcr_get_inputs_since)                        \
  X(vcr_begin_warp_modify)                                                                                     \
  X(vcr_get_warp_modify_status) X(vcr_get_warp_modify_first_difference_frame) X(vcr_get_seek_savestate_frames) \
  X(vcr_has_seek_savestate_at_frame) X(vcr_parse_seek_string) X(vcr_get_generated_files)                       \
  X(core_tracelog_active) X(core_tracelog_start) X(core_tracelog_stop) X(parity_checker_start)                 \
  X(parity_checker_stop) X(parity_checker_is_running) X(st_do_file) X(st_do_memory) X(st_get_undo_savestate)   \
  X(core_dbg_add_breakpoint) X(core_dbg_remove_breakpoint) X(core_dbg_disassemble) X(cht_compile)              \
  X(cht_get_stack) X(cht_get_list) X(cht_set_list)
  int count = 0;
// Tests that the member is not empty, without calling it, and prints its name on failure. The
// counter catches names dropped from the list.
#define QN_CHECK(name) \
  EXPECT_TRUE(bool(ctx->name)) << #name; \
  ++count;
  QN_OPS(QN_CHECK)
  EXPECT_EQ(count, 72);
#undef QN_CHECK
#undef QN_OPS
}

TEST_F(Boundary, EmptyMembersGetDoNothingDefaults) {
  CoreParams p;
  // The default answer to a dialog is 0, the index of the first choice.
  EXPECT_EQ(p.show_multiple_choice_dialog("ID", {"a"}, "t", "t", CoreMessageTone::Info), 0u);
  EXPECT_EQ(p.do_rsp_cycles(100), 0u);
  // A plugin host that copies in nothing for missing exports leaves empty members behind.
  p.show_multiple_choice_dialog = nullptr;
  p.read_controller = nullptr;
  p.controller_command = nullptr;
  p.callbacks.vi = nullptr;
  p.get_saves_directory = nullptr;
  // Only one of the three frame-buffer members is set, so the checks below cover both cases: a set
  // one is kept and an empty one stays empty.
  p.fb_read = [](uint32_t) {};
  core_fill_empty_members(p);
  EXPECT_EQ(p.show_multiple_choice_dialog("ID", {"a"}, "t", "t", CoreMessageTone::Info), 0u);
  p.read_controller(-1, nullptr);
  p.controller_command(-1, nullptr);
  p.callbacks.vi(true);
  EXPECT_TRUE(p.get_saves_directory().empty());
  // The optional frame-buffer trio is left as it was: its presence is what the memory map tests.
  EXPECT_TRUE(bool(p.fb_read));
  EXPECT_FALSE(bool(p.fb_write));
  EXPECT_FALSE(bool(p.fb_get_framebuffer_info));
}

TEST_F(Boundary, PluginNamesAreCopiedBounded) {
  // The name goes in the middle of three equal slots. The '#' bytes on either side reveal a write
  // outside it.
  char area[3 * core_plugin_name_size];
  std::memset(area, '#', sizeof area);
  char* name = area + core_plugin_name_size;
  core_copy_plugin_name(name, std::string(200, 'x'));
  // A name of 200 characters is cut to leave room for the terminator in the last byte of the slot.
  EXPECT_EQ(std::strlen(name), core_plugin_name_size - 1);
  EXPECT_EQ(area[core_plugin_name_size - 1], '#');
  EXPECT_EQ(area[2 * core_plugin_name_size], '#');
  // A shorter name must bring its own terminator, or the rest of the earlier x's would show after
  // it.
  core_copy_plugin_name(name, "Short");
  EXPECT_STREQ(name, "Short");
}

TEST_F(Boundary, DefaultServicesFailTheStartCleanly) {
  const auto dir = test_paths::scratch_dir("core-boundary");
  // The ROM is a well-formed one from the fixture, so the start gets as far as the plugins before
  // it fails.
  const auto rom = rom_fixture::write(dir / "a.z64", rom_fixture::make({}));
  EXPECT_EQ(ctx->vr_start_rom(rom), CoreResult::vr_plugin_error);  // load_plugins defaults to false
  CoreVCRMovieHeader h{};
  // Apart from magic and version the header stays zero, and the file holds nothing but this
  // header.
  h.magic = 0x1A564D51;
  h.version = 3;
  std::vector<uint8_t> bytes(sizeof h);
  std::memcpy(bytes.data(), &h, sizeof h);
  // vr_start_rom also takes a movie path and then needs the ROM that belongs to it. The default
  // services find none, which gives a different error from the one above.
  EXPECT_EQ(ctx->vr_start_rom(rom_fixture::write(dir / "m.qmv", bytes)), CoreResult::vr_no_matching_rom);
  // Neither failed start may leave the core marked as launched.
  EXPECT_FALSE(ctx->vr_get_launched());
}

TEST_F(Boundary, ResultNames) {
  // The text is the enumerator's own name, prefix included. One name is checked for each of the
  // prefixes res_, vr_ and in_.
  EXPECT_STREQ(core_result_name(CoreResult::res_ok), "res_ok");
  EXPECT_STREQ(core_result_name(CoreResult::vr_file_open_failed), "vr_file_open_failed");
  EXPECT_STREQ(core_result_name(CoreResult::in_missing_component), "in_missing_component");
}

}  // namespace
