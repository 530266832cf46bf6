// RDRAM segments that hold a frame buffer the video plugin reported: CPU access there is announced to
// the plugin (fb_read before a load, once per page and frame; fb_write before every store).
#include <cstring>

#include "core/core_state.h"
#include "core/memory/memory.h"
#include "core/r4300/r4300.h"

CoreFBInfo fb_regions[FB_REGION_COUNT];
uint8_t fb_page_flags[RDRAM_SIZE / 0x1000];
uint8_t fb_first_report = 1;
int fast_memory = 1;

namespace {

// The reported regions as RDRAM offset ranges [first, last], clamped to RDRAM; valid[i] false for an
// empty or degenerate region. Recomputed at every installation so the handlers test two numbers.
struct Span {
  uint32_t first, last;
  bool valid;
};
Span spans[FB_REGION_COUNT];

void compute_spans() {
  for (int i = 0; i < FB_REGION_COUNT; ++i) {
    const CoreFBInfo& r = fb_regions[i];
    uint64_t bytes = uint64_t(r.width) * r.height * r.size;
    Span& s = spans[i];
    s.valid = r.address != 0 && bytes != 0;
    if (!s.valid) continue;
    s.first = r.address & (RDRAM_SIZE - 1);
    uint64_t last = uint64_t(s.first) + bytes - 1;
    s.last = last >= RDRAM_SIZE ? RDRAM_SIZE - 1 : uint32_t(last);
  }
}

inline uint32_t fb_off() { return access_address & (RDRAM_SIZE - 1); }

void notify_load() {
  uint32_t off = fb_off();
  for (const Span& s : spans) {
    if (!s.valid || off < s.first || off > s.last || !fb_page_flags[off >> 12]) continue;
    g_core->fb_read(access_address);
    fb_page_flags[off >> 12] = 0;
  }
}

void notify_store(uint32_t size) {
  uint32_t off = fb_off();
  for (const Span& s : spans)
    if (s.valid && off >= s.first && off <= s.last) g_core->fb_write(access_address, size);
}

void set_segment(uint32_t seg, bool fb) {
  for (uint32_t s : {seg, seg + 0x2000}) {
    read_handlers_32[s] = fb ? read_rdram_fb : read_rdram;
    read_handlers_8[s] = fb ? read_rdram_fbb : read_rdramb;
    read_handlers_16[s] = fb ? read_rdram_fbh : read_rdramh;
    read_handlers_64[s] = fb ? read_rdram_fbd : read_rdramd;
    write_handlers_32[s] = fb ? write_rdram_fb : write_rdram;
    write_handlers_8[s] = fb ? write_rdram_fbb : write_rdramb;
    write_handlers_16[s] = fb ? write_rdram_fbh : write_rdramh;
    write_handlers_64[s] = fb ? write_rdram_fbd : write_rdramd;
  }
}

}  // namespace

void read_rdram_fb() {
  notify_load();
  read_rdram();
}
void read_rdram_fbb() {
  notify_load();
  read_rdramb();
}
void read_rdram_fbh() {
  notify_load();
  read_rdramh();
}
void read_rdram_fbd() {
  notify_load();
  read_rdramd();
}
void write_rdram_fb() {
  notify_store(4);
  write_rdram();
}
void write_rdram_fbb() {
  notify_store(1);
  write_rdramb();
}
void write_rdram_fbh() {
  notify_store(2);
  write_rdramh();
}
void write_rdram_fbd() {
  notify_store(8);
  write_rdramd();
}

void fb_uninstall_regions() {
  if (fb_regions[0].address == 0) return;
  // Only RDRAM segments ever carry the frame-buffer family.
  for (uint32_t seg = 0x8000; seg < 0x8000 + (RDRAM_SIZE >> 16); ++seg)
    if (read_handlers_32[seg] == read_rdram_fb) set_segment(seg, false);
}

void fb_install_regions() {
  if (!g_core->fb_read || !g_core->fb_write || !g_core->fb_get_framebuffer_info) return;
  std::memset(fb_regions, 0, sizeof fb_regions);
  g_core->fb_get_framebuffer_info(fb_regions);
  compute_spans();
  if (fb_regions[0].address == 0) return;

  bool any = false;
  for (const Span& s : spans) {
    if (!s.valid) continue;
    any = true;
    for (uint32_t seg = s.first >> 16; seg <= s.last >> 16; ++seg) set_segment(0x8000 + seg, true);
    // Every page of the region is announced again at its first load of this frame.
    std::memset(fb_page_flags + (s.first >> 12), 1, (s.last >> 12) - (s.first >> 12) + 1);
  }
  if (any && fb_first_report) {
    fb_first_report = 0;
    fast_memory = 0;
    std::memset(invalid_pages, 1, sizeof invalid_pages);
  }
}
