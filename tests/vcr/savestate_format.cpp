// The savestate image on a machine built directly: its layout, round trips through every medium, and
// loads that must be refused with the machine left byte for byte as it was.
#include <algorithm>
#include <filesystem>

#include "core/vcr/file_buffer.h"
#include "core/vcr/savestates_copy.h"
#include "core/vcr/savestates_worker.h"
#include "platform/atomic_file.h"
#include "tests/support/test_paths.h"
#include "tests/vcr/savestate_fixture.h"
#include "tests/vcr/vcr_test_util.h"

namespace {

namespace L = st_layout;

class SavestateFormat : public SavestateTest {};

TEST_F(SavestateFormat, LayoutOfTheImage) {
  fill_machine(1);
  cop0[CP0_EPC] = 0xFFFFFFFF;
  const auto events = queue();
  const std::vector<uint8_t> image = save_memory();

  ASSERT_EQ(image.size(), L::EVENTS + 8 * events.size() + 4 + 4);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 32), std::string(rom_md5_text));
  EXPECT_EQ(std::memcmp(image.data() + L::RDRAM_REGS, &rdram_register, 40), 0);
  EXPECT_EQ(std::memcmp(image.data() + L::SI_REGS, &si_register, 16), 0);
  EXPECT_EQ(std::memcmp(image.data() + L::DPS_REGS, &dps_register, 16), 0);
  EXPECT_EQ(std::memcmp(image.data() + 0x1B0, rdram, RDRAM_SIZE), 0);
  EXPECT_EQ(std::memcmp(image.data() + L::DMEM, SP_DMEM, 4096), 0);
  EXPECT_EQ(std::memcmp(image.data() + L::IMEM, SP_IMEM, 4096), 0);
  EXPECT_EQ(std::memcmp(image.data() + L::PIF, PIF_RAM, 64), 0);
  EXPECT_EQ(std::memcmp(image.data() + L::TLB_READ, tlb_lookup_read, 4 * L::TLB_TABLE_ENTRIES), 0);
  EXPECT_EQ(std::memcmp(image.data() + L::GPR, gpr, 256), 0);
  // COP0 is widened to 64 bits, high half zero.
  uint64_t epc;
  std::memcpy(&epc, image.data() + L::COP0 + 8 * CP0_EPC, 8);
  EXPECT_EQ(epc, 0x00000000FFFFFFFFull);
  EXPECT_EQ(std::memcmp(image.data() + L::TLB_ENTRIES, tlb_e, sizeof tlb_e), 0);
  EXPECT_EQ(u32_at(image, L::PC), pure_address);
  EXPECT_EQ(u32_at(image, L::NEXT_EVENT), next_interrupt);
  EXPECT_EQ(u32_at(image, L::NEXT_VI), next_vi);
  EXPECT_EQ(u32_at(image, 0xA02BB4 - 4), vi_field);
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(u32_at(image, 0xA02BB4 + 8 * i), events[i].type);
    EXPECT_EQ(u32_at(image, 0xA02BB4 + 8 * i + 4), events[i].count);
  }
  EXPECT_EQ(u32_at(image, L::EVENTS + 8 * events.size()), 0xFFFFFFFFu);
  EXPECT_EQ(u32_at(image, L::EVENTS + 8 * events.size() + 4), 0u);  // no movie block
  EXPECT_EQ(save_events, 1);

  // A hash-only image has neither the movie nor the screen part.
  EXPECT_EQ(save_memory(true).size(), L::EVENTS + 8 * events.size() + 4);
}

TEST_F(SavestateFormat, EmptyQueueIsTheTerminatorAlone) {
  fill_machine(2);
  while (event_queue_length() > 0) remove_interrupt_event();
  const std::vector<uint8_t> image = save_memory(true);
  // No SI event was queued, but a hash-only save leaves the machine alone.
  ASSERT_EQ(image.size(), L::EVENTS + 4);
  EXPECT_EQ(u32_at(image, L::EVENTS), 0xFFFFFFFFu);

  add_interrupt_event(VI_INT, 100);
  std::vector<uint8_t> with_present = image;
  with_present.resize(image.size() + 4, 0);
  EXPECT_EQ(load_memory(with_present).info.result, CoreResult::res_ok);
  EXPECT_EQ(event_queue_length(), 0);
}

TEST_F(SavestateFormat, EventBlockBounds) {
  fill_machine(3);
  std::vector<uint8_t> base = save_memory();
  base.resize(L::EVENTS);
  auto with_events = [&](size_t n, bool terminator) {
    std::vector<uint8_t> img = base;
    img.resize(L::EVENTS + 8 * n + 8 + 64, 0);
    for (size_t i = 0; i < n; ++i) {
      set_u32(img, L::EVENTS + 8 * i, AI_INT);
      set_u32(img, L::EVENTS + 8 * i + 4, core_Count + 1000 + uint32_t(i));
    }
    if (terminator) set_u32(img, L::EVENTS + 8 * n, 0xFFFFFFFF);
    return img;
  };

  const Outcome ok = load_memory(with_events(127, true));
  EXPECT_EQ(ok.info.result, CoreResult::res_ok);
  EXPECT_EQ(event_queue_length(), 127);

  fill_machine(4);
  const std::vector<uint8_t> before = save_memory(true);
  for (size_t n : {128, 129}) {
    const Outcome refused = load_memory(with_events(n, true));
    EXPECT_EQ(refused.info.result, CoreResult::st_event_queue_too_long) << n;
    EXPECT_TRUE(refused.image.empty());
  }
  EXPECT_EQ(load_memory(with_events(128, false)).info.result, CoreResult::st_event_queue_too_long);
  EXPECT_EQ(save_memory(true), before);
}

struct Medium {
  const char* name;
  int lz4;  // 1 LZ4 file, 0 gzip file, -1 uncompressed file, -2 memory
  std::vector<uint8_t> magic;
};

TEST_F(SavestateFormat, RoundTripThroughEveryMedium) {
  const auto dir = test_paths::scratch_dir("savestate-round-trip");
  const Medium media[] = {{"lz4", 1, {0x04, 0x22, 0x4D, 0x18}}, {"gzip", 0, {0x1F, 0x8B}}, {"raw", -1, {}},
                          {"memory", -2, {}}};
  for (const Medium& m : media) {
    SCOPED_TRACE(m.name);
    fill_machine(10);
    const auto path = dir / (std::string(m.name) + ".st");
    std::vector<uint8_t> saved;
    if (m.lz4 >= 0) {
      config.core.st_lz4 = m.lz4;
      const Outcome o = run_file(CoreSTJob::Save, path);
      ASSERT_EQ(o.info.result, CoreResult::res_ok);
      saved = o.image;
      const std::vector<uint8_t> file = read_file_buffer(path);
      ASSERT_GE(file.size(), m.magic.size());
      EXPECT_TRUE(std::equal(m.magic.begin(), m.magic.end(), file.begin()));
    } else {
      saved = save_memory();
      if (m.lz4 == -1) {
        ASSERT_TRUE(write_file_buffer(path, saved));
      }
    }

    fill_machine(11);  // everything different
    const int loads = load_events;
    const Outcome loaded = m.lz4 == -2 ? load_memory(saved) : run_file(CoreSTJob::Load, path);
    ASSERT_EQ(loaded.info.result, CoreResult::res_ok);
    EXPECT_EQ(loaded.image, saved);
    EXPECT_EQ(load_events, loads + 1);
    EXPECT_EQ(save_memory(), saved);
  }
}

TEST_F(SavestateFormat, HashMismatchAsksAndNoLeavesTheMachineAlone) {
  fill_machine(20);
  std::vector<uint8_t> other = save_memory();
  std::memcpy(other.data(), "FEDCBA9876543210FEDCBA9876543210", 32);
  fill_machine(21);
  const std::vector<uint8_t> before = save_memory(true);

  const Outcome no = load_memory(other);
  EXPECT_EQ(no.info.result, CoreResult::res_cancelled);
  EXPECT_EQ(asked, std::vector<std::string>{"CORE_DLG_ST_HASH_MISMATCH"});
  EXPECT_EQ(save_memory(true), before);
  EXPECT_EQ(load_events, 0);

  asked.clear();
  EXPECT_EQ(load_memory(other, true).info.result, CoreResult::res_ok);  // ignore_warnings: no question
  EXPECT_TRUE(asked.empty());

  fill_machine(21);
  answers["CORE_DLG_ST_HASH_MISMATCH"] = true;
  EXPECT_EQ(load_memory(other).info.result, CoreResult::res_ok);
  EXPECT_NE(save_memory(true), before);
}

TEST_F(SavestateFormat, DamagedFilesAreRefusedCleanly) {
  const auto dir = test_paths::scratch_dir("savestate-damaged");
  fill_machine(30);
  std::vector<uint8_t> image = save_memory();
  const std::vector<uint8_t> lz4 = savestates_compress_lz4(image);
  const std::vector<uint8_t> gz = savestates_compress_gzip(image);
  fill_machine(31);
  const std::vector<uint8_t> before = save_memory(true);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    CoreResult result;
  };
  std::vector<uint8_t> flipped_gz = gz, flipped_lz4 = lz4, cut_image(image.begin(), image.begin() + L::EVENTS);
  flipped_gz[gz.size() / 2] ^= 0x10;
  flipped_lz4[4] ^= 0x40;  // the frame descriptor
  const std::vector<uint8_t> huge = savestates_compress_lz4(std::vector<uint8_t>(L::IMAGE_MAX + 1, 0));
  const Case cases[] = {
      {"empty", {}, CoreResult::st_not_found},
      {"truncated lz4", std::vector<uint8_t>(lz4.begin(), lz4.begin() + lz4.size() / 2), CoreResult::st_decompression_error},
      {"truncated gzip", std::vector<uint8_t>(gz.begin(), gz.end() - 9), CoreResult::st_decompression_error},
      {"flipped gzip", flipped_gz, CoreResult::st_decompression_error},
      {"flipped lz4 descriptor", flipped_lz4, CoreResult::st_decompression_error},
      {"cut before the event block", cut_image, CoreResult::st_decompression_error},
      {"a few bytes", std::vector<uint8_t>(100, 0x55), CoreResult::st_decompression_error},
      {"over-long", huge, CoreResult::st_decompression_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "damaged.st";
    std::filesystem::remove(path);
    if (!c.bytes.empty()) {
      ASSERT_TRUE(write_file_buffer(path, c.bytes));
    }
    const Outcome o = run_file(CoreSTJob::Load, path);
    EXPECT_EQ(o.info.result, c.result);
    EXPECT_EQ(o.info.path, path);
    EXPECT_TRUE(o.image.empty());
  }
  // A file far larger than any image is refused without being read.
  const auto big = dir / "big.st";
  ASSERT_TRUE(write_file_buffer(big, std::vector<uint8_t>(16, 0)));
  std::filesystem::resize_file(big, 2 * L::IMAGE_MAX);
  EXPECT_EQ(run_file(CoreSTJob::Load, big).info.result, CoreResult::st_decompression_error);
  std::filesystem::remove(big);

  EXPECT_EQ(load_events, 0);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(save_memory(true), before);
}

TEST_F(SavestateFormat, OutOfRangeRegistersAreRefused) {
  fill_machine(40);
  const std::vector<uint8_t> good = save_memory();
  const std::vector<uint8_t> before = save_memory(true);
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"SI DRAM address", L::SI_REGS, 0x7FFFC1},
      {"PI DRAM address", L::PI_REGS, 0x00800000},
      {"SP DRAM address", L::SP_REGS + 4, 0x00FFFFF0},
      {"AI DRAM address", L::AI_REGS, 0x00900000},
      {"DPC current", L::DPC_REGS + 8, 0x00C00000},
      {"VI origin", L::VI_REGS + 4, 0x00800000},
      {"FlashRAM erase offset", L::FLASHRAM + 16, 0x1FF81},
      {"FlashRAM write pointer", L::FLASHRAM + 20, 0x7FFF81},
      {"unaligned PC", L::PC, 0x80001002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    set_u32(bad, c.at, c.value);
    EXPECT_EQ(load_memory(bad).info.result, CoreResult::st_invalid_registers);
  }
  EXPECT_EQ(save_memory(true), before);
  // The bus masks the upper address bits: a KSEG0 address in a register is a valid one.
  std::vector<uint8_t> kseg0 = good;
  set_u32(kseg0, L::AI_REGS, 0x80100000);
  EXPECT_EQ(load_memory(kseg0).info.result, CoreResult::res_ok);
}

TEST_F(SavestateFormat, SaveCompletesThePendingSiDma) {
  fill_machine(50);
  remove_event(SI_INT);
  const uint32_t base = si_register.si_dram_addr;
  const uint32_t count = core_Count;

  const std::vector<uint8_t> hashed = save_memory(true);
  EXPECT_EQ(get_event(SI_INT), 0u);  // a hash-only save leaves the machine alone
  EXPECT_EQ(st_finished_si_dma, 0);

  const std::vector<uint8_t> image = save_memory();
  EXPECT_EQ(st_finished_si_dma, 1);
  EXPECT_EQ(get_event(SI_INT), count + 0x900);
  bool found = false;
  for (size_t at = L::EVENTS; u32_at(image, at) != 0xFFFFFFFF; at += 8) {
    found |= u32_at(image, at) == SI_INT && u32_at(image, at + 4) == count + 0x900;
  }
  EXPECT_TRUE(found);
  for (uint32_t i = 0; i < 64; ++i) {
    EXPECT_EQ(image[L::RDRAM + ((base + i) ^ 3)], PIF_RAM[i]) << i;  // word-reversed PIF RAM
  }

  // The image says that the poll's SI event is queued (the SI-event marker), and so does a second save
  // in the same poll, which finds the event queued: the SI read resumed after a load of either must
  // not queue another one.
  const uint32_t marker_word = L::RDRAM_REGS + 36;
  EXPECT_EQ(u32_at(image, marker_word), rdram_register.rdram_device_manuf | 0x80000000u);
  EXPECT_EQ(save_memory(), image);
  // A load clears the flag first; the marker of an image sets it and is not left in the register.
  std::vector<uint8_t> unmarked = image;
  set_u32(unmarked, marker_word, u32_at(image, marker_word) & 0x7FFFFFFFu);
  EXPECT_EQ(load_memory(unmarked).info.result, CoreResult::res_ok);
  EXPECT_EQ(st_finished_si_dma, 0);
  EXPECT_EQ(load_memory(image).info.result, CoreResult::res_ok);
  EXPECT_EQ(st_finished_si_dma, 1);
  EXPECT_EQ(rdram_register.rdram_device_manuf & 0x80000000u, 0u);
}

TEST_F(SavestateFormat, ScreenBlock) {
  fill_machine(60);
  int32_t vw = 4, vh = 2;
  int shown = 0;
  std::vector<uint8_t> shown_pixels;
  params.qve_available = [] { return true; };
  params.get_video_size = [&](int32_t* w, int32_t* h) { *w = vw, *h = vh; };
  int32_t frame_w = 4, frame_h = 2;  // the size of the frame shown, which may lag the plugin's
  params.copy_video = [&](void* p, int32_t w, int32_t h) {
    if (w != frame_w || h != frame_h) return false;
    for (int i = 0; i < vw * vh * 4; ++i) static_cast<uint8_t*>(p)[i] = uint8_t(i + 1);
    return true;
  };
  params.load_screen = [&](void* p) {
    ++shown;
    shown_pixels.assign(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + vw * vh * 4);
  };
  config.core.st_screenshot = 1;
  const std::vector<uint8_t> image = save_memory();
  const size_t head = image.size() - 12 - 32;
  ASSERT_EQ(std::memcmp(image.data() + head, "SCR\0", 4), 0);
  EXPECT_EQ(u32_at(image, head + 4), 4u);
  EXPECT_EQ(u32_at(image, head + 8), 2u);

  EXPECT_EQ(load_memory(image).info.result, CoreResult::res_ok);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(shown_pixels, std::vector<uint8_t>(image.begin() + long(head) + 12, image.end()));

  vw = 8;  // the video size changed: the saved screen is dropped
  EXPECT_EQ(load_memory(image).info.result, CoreResult::res_ok);
  EXPECT_EQ(shown, 1);

  // Sizes that do not fit what follows, also where w * h * 4 wraps in 32 bits, are logged and skipped.
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0x10000, 0x10000}, {0x8000, 0x8000}, {4, 3}}) {
    std::vector<uint8_t> bad = image;
    set_u32(bad, head + 4, w);
    set_u32(bad, head + 8, h);
    errors.clear();
    vw = int32_t(w), vh = int32_t(h);
    EXPECT_EQ(load_memory(bad).info.result, CoreResult::res_ok);
    EXPECT_TRUE(logged(errors, "Not enough space left in buffer for screen buffer")) << w << "x" << h;
    EXPECT_EQ(shown, 1);
  }

  // The plugin reports a larger size than the frame shown (a size change not yet presented): the
  // savestate is written without a screen instead of copying past the buffer.
  vw = 4, vh = 2, frame_w = 2, frame_h = 2;
  const std::vector<uint8_t> unscreened = save_memory();
  EXPECT_EQ(unscreened.size(), head);
  EXPECT_EQ(load_memory(unscreened).info.result, CoreResult::res_ok);
}

TEST_F(SavestateFormat, MovieBlockWhileNoMovieRuns) {
  fill_machine(70);
  std::vector<uint8_t> image = save_memory();
  ASSERT_EQ(u32_at(image, image.size() - 4), 0u);
  // A block of 2 samples, then a screen head cut short: read, refused by the idle engine, no question.
  image.resize(image.size() - 4);
  for (uint32_t v : {1u, 28u, 0xABCDu, 1u, 1u, 2u, 0x11u, 0x22u, 0u}) image.insert(image.end(), (uint8_t*)&v, (uint8_t*)&v + 4);
  image.insert(image.end(), {'S', 'C', 'R', 0, 1});
  const Outcome ok = load_memory(image);
  EXPECT_EQ(ok.info.result, CoreResult::res_ok);
  EXPECT_TRUE(asked.empty());

  // A block whose samples run past the end is refused.
  std::vector<uint8_t> cut = image;
  cut.resize(cut.size() - 5 - 8);
  fill_machine(71);
  const std::vector<uint8_t> before = save_memory(true);
  EXPECT_EQ(load_memory(cut).info.result, CoreResult::st_decompression_error);
  set_u32(image, image.size() - 5 - 16, 0xFFFFFFFF);  // L + 1 wraps in 32 bits
  EXPECT_EQ(load_memory(image).info.result, CoreResult::st_decompression_error);
  EXPECT_EQ(save_memory(true), before);
}

// An image is written over whatever its pooled buffer held before: a longer image of another
// machine, a shorter one with room to grow (written in place, the rest appended), a buffer with too
// little room (let go for another), or none at all. Each gives the same bytes.
TEST_F(SavestateFormat, TheImageIsTheSameInWhateverBufferItIsWrittenInto) {
  fill_machine(90);
  save_memory();  // completes the poll's SI DMA: every save below sees the same machine
  st_worker_wait();
  st_image_pool_trim(0);
  const std::vector<uint8_t> reference = save_memory();  // no buffer to take: a fresh one
  ASSERT_GT(reference.size(), L::EVENTS);

  struct Stale {
    const char* name;
    size_t size, room;
    uint8_t fill;
  };
  const Stale cases[] = {
      {"longer", reference.size() + 5000, reference.size() + 5000, 0xA5},
      {"half as long, with room", reference.size() / 2, reference.size() + 64, 0x5A},
      {"only the head, with room", 1000, reference.size() + 64, 0x3C},
      {"empty, with room", 0, reference.size(), 0},
      {"too little room", reference.size() - 8, reference.size() - 8, 0x77},
  };
  for (const Stale& c : cases) {
    SCOPED_TRACE(c.name);
    // Buffers the pool makes ahead land before this one, so the save takes this one.
    st_worker_wait();
    std::vector<uint8_t> stale;
    stale.reserve(c.room);
    stale.resize(c.size, c.fill);
    st_image_release(std::move(stale));
    EXPECT_EQ(save_memory(), reference);
  }
  st_worker_wait();
}

// A buffer made for an image has room to grow: the next image, a little longer (a movie ten samples
// on, here one event more), is written into the same storage. Made exactly as large, every buffer a
// seek savestate gave back was outgrown by the next one and let go, and each seek savestate took
// fresh memory on the emulation thread.
TEST_F(SavestateFormat, ABufferMadeForAnImageHoldsTheNextSlightlyLongerOne) {
  fill_machine(95);
  save_memory();
  st_worker_wait();
  st_image_pool_trim(0);
  const uint8_t* first = nullptr;
  const uint8_t* second = nullptr;
  Outcome o;
  SavestateTask t = task(CoreSTJob::Save, CoreSTMedium::Memory, &o);
  t.callback = [&](const CoreSTCallbackInfo&, const std::vector<uint8_t>& image) { first = image.data(); };
  savestates_do_save(t);  // no buffer to take: a fresh one, given back afterwards
  st_worker_wait();
  add_interrupt_event(PI_INT, 0x3000);
  t.callback = [&](const CoreSTCallbackInfo&, const std::vector<uint8_t>& image) { second = image.data(); };
  savestates_do_save(t);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first);
  st_worker_wait();
}

// The image copy shares large blocks with its helper thread in chunks: every byte lands, none
// beyond, at any size around the chunk and sharing bounds and at any alignment; copies made back to
// back (a helper still waking for the last one) never mix.
TEST(SavestateImageCopy, EveryByteLandsAtAnySizeAndAlignment) {
  constexpr size_t K = 1024;
  struct Case {
    size_t size, to_offset, from_offset;
    int times;
  };
  const Case cases[] = {{0, 0, 0, 1},          {1, 3, 0, 1},           {63, 1, 2, 1},
                        {64 * K + 5, 7, 1, 1}, {512 * K - 1, 0, 5, 2}, {512 * K, 0, 0, 2},
                        {512 * K + 1, 9, 4, 4}, {768 * K + 17, 15, 3, 4}, {8192 * K, 8, 0, 12}};
  constexpr size_t guard = 64;
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  const auto next_byte = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return uint8_t(seed >> 24);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", offsets " << c.to_offset << "/" << c.from_offset);
    std::vector<uint8_t> from(c.size + c.from_offset);
    for (auto& b : from) b = next_byte();
    for (int k = 0; k < c.times; ++k) {
      if (c.size != 0) from[c.from_offset + size_t(k) * 7919 % c.size] ^= uint8_t(k + 1);  // each copy differs
      std::vector<uint8_t> to(c.to_offset + c.size + guard, 0xEE);
      st_copy_image_block(to.data() + c.to_offset, from.data() + c.from_offset, c.size);
      ASSERT_TRUE(std::equal(from.begin() + ptrdiff_t(c.from_offset), from.end(), to.begin() + ptrdiff_t(c.to_offset)))
          << "copy " << k;
      const auto untouched = [](uint8_t b) { return b == 0xEE; };
      EXPECT_TRUE(std::all_of(to.begin(), to.begin() + ptrdiff_t(c.to_offset), untouched));
      EXPECT_TRUE(std::all_of(to.end() - ptrdiff_t(guard), to.end(), untouched));
    }
  }
}

TEST_F(SavestateFormat, ImageAtTheExceptionVector) {
  fill_machine(80);
  std::vector<uint8_t> image = save_memory();
  set_u32(image, L::PC, 0x80000180);
  EXPECT_EQ(load_memory(image).info.result, CoreResult::res_ok);
  EXPECT_TRUE(old_savestate_loaded);
  EXPECT_EQ(state_loaded_at_vector, 1);
  EXPECT_EQ(pure_address, 0x80000180u);
  EXPECT_EQ(last_addr, 0x80000180u);

  state_loaded_at_vector = 0;
  set_u32(image, L::PC, 0x80000200);
  EXPECT_EQ(load_memory(image).info.result, CoreResult::res_ok);
  EXPECT_FALSE(old_savestate_loaded);
  EXPECT_EQ(state_loaded_at_vector, 0);
  EXPECT_EQ(last_addr, 0x80000200u);
}

TEST_F(SavestateFormat, FailedFileWriteKeepsTheOldFile) {
  const auto dir = test_paths::scratch_dir("savestate-write-fail");
  const auto path = dir / "slot.st";
  fill_machine(90);
  ASSERT_EQ(run_file(CoreSTJob::Save, path).info.result, CoreResult::res_ok);
  const std::vector<uint8_t> old_file = read_file_buffer(path);
  const int saves = save_events;

  fill_machine(91);
  platform::atomic_file_testing::set_write_limit(1000);
  const Outcome o = run_file(CoreSTJob::Save, path);
  platform::atomic_file_testing::set_write_limit(SIZE_MAX);
  EXPECT_EQ(o.info.result, CoreResult::st_file_write_error);
  EXPECT_FALSE(o.image.empty());  // the image still reaches the callback
  EXPECT_EQ(save_events, saves);
  EXPECT_EQ(read_file_buffer(path), old_file);
  EXPECT_EQ(vcr_test::folder_entries(dir).size(), 1u);  // no temporary file left
}

TEST_F(SavestateFormat, SdCardStateIsRestoredOnlyByAnAcceptedFileLoad) {
  const auto dir = test_paths::scratch_dir("savestate-sd");
  const auto path = dir / "slot.st";
  int dialogs = 0;
  params.show_dialog = [&](const char*, const char*, CoreMessageTone) { ++dialogs; };
  fill_machine(100);
  std::vector<uint8_t> other = save_memory();
  std::memcpy(other.data(), "FEDCBA9876543210FEDCBA9876543210", 32);
  ASSERT_TRUE(write_file_buffer(path, other));
  // A side file that the SD-card restore would complain about, to see whether it is attempted.
  ASSERT_TRUE(write_file_buffer(savestates_sd_side_file(path), std::vector<uint8_t>(16, 1)));
  EXPECT_EQ(savestates_sd_side_file(path).filename(), "slot.st.vhd");
  config.core.use_summercart = 1;

  EXPECT_EQ(run_file(CoreSTJob::Load, path).info.result, CoreResult::res_cancelled);
  EXPECT_EQ(dialogs, 0);
  EXPECT_EQ(load_memory(other, true).info.result, CoreResult::res_ok);
  EXPECT_EQ(dialogs, 0);  // memory loads have no SD-card state
  answers["CORE_DLG_ST_HASH_MISMATCH"] = true;
  EXPECT_EQ(run_file(CoreSTJob::Load, path).info.result, CoreResult::res_ok);
  EXPECT_GE(dialogs, 1);
}

}  // namespace
