// The xBRZ entry and passes end to end: argument checks, worked examples, edges of the image, row
// ranges and threads, and pinned hashes of a small corpus. Every target lies between sentinel words.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include "plugins/video/filters/xbrz_scale.h"
#include "tests/filters/xbrz_corpus.h"

using xbrz_corpus::Guarded;
using xbrz_corpus::Image;

namespace {

// The fields are set by position, so reordering those of XbrzConfig would change what every test
// here runs with. The pinned hashes hold for these values only.
constexpr XbrzConfig kConfig{1.0, 30.0, 3.6, 2.2, 0.0};
// The order matters: CorpusHashes uses the position in this array as the format index of its
// pinned table.
constexpr XbrzColourFormat kFormats[] = {XbrzColourFormat::rgb, XbrzColourFormat::argb,
                                         XbrzColourFormat::argb_unbuffered};
// What a target word still holds when no pass has written it; Guarded fills its data as well as
// its guards with this value.
constexpr uint32_t kUnwritten = static_cast<uint32_t>(Guarded<uint32_t>::sentinel);

// Returns the whole n*n*w*h target even for a partial range, so rows outside it come back as
// kUnwritten. The default y_last relies on the entry clamping the range to the image height. The
// checks are EXPECT because gtest's ASSERT needs a function returning void.
std::vector<uint32_t> scale(const Image& im, int n, XbrzColourFormat f, int y_first = 0,
                            int y_last = 0x7FFFFFFF) {
  Guarded<uint32_t> trg(size_t(n) * n * im.w * im.h);
  EXPECT_EQ(texfilter_xbrz_scale(n, im.px.data(), trg.data(), im.w, im.h, f, kConfig, y_first, y_last),
            XbrzStatus::ok);
  EXPECT_TRUE(trg.guards_intact());
  return {trg.data(), trg.data() + trg.n};
}

Image make(int w, int h, uint32_t fill) { return {"", w, h, std::vector<uint32_t>(size_t(w) * h, fill)}; }

}  // namespace

// Each case spoils one argument of an otherwise valid call. Factor 2^40 + 2 would become a valid 2
// if cut to 32 bits, so the check has to see all 64. The format is held as an int so that 3 and
// -1, which are no listed format, can be passed.
TEST(XbrzEntry, RejectsUnusableArgumentsWithoutTouchingTheTarget) {
  const Image im = xbrz_corpus::random_colours(4, 4);
  struct Case {
    uint64_t factor;
    int w, h, format;
    bool null_src, null_trg;
  } cases[] = {
      {0, 4, 4, 1, false, false}, {1, 4, 4, 1, false, false},  {7, 4, 4, 1, false, false},
      {2, 4, 4, 3, false, false}, {2, 4, 4, -1, false, false}, {2, 0, 4, 1, false, false},
      {2, 4, 0, 1, false, false}, {2, -1, 4, 1, false, false}, {2, 4, -3, 1, false, false},
      {2, 4, 4, 1, true, false},  {2, 4, 4, 1, false, true},   {uint64_t(1) << 40 | 2, 4, 4, 1, false, false},
  };
  for (const Case& c : cases) {
    // Room for the largest factor, 6, on the 4x4 source. A fresh target per case keeps a stray
    // write from being blamed on the next one.
    Guarded<uint32_t> trg(6 * 6 * 16);
    const XbrzStatus s =
        texfilter_xbrz_scale(c.factor, c.null_src ? nullptr : im.px.data(), c.null_trg ? nullptr : trg.data(),
                             c.w, c.h, static_cast<XbrzColourFormat>(c.format), kConfig, 0, 4);
    EXPECT_EQ(s, XbrzStatus::rejected) << c.factor << " " << c.w << "x" << c.h << " format " << c.format;
    for (size_t i = 0; i < trg.n; ++i) ASSERT_EQ(trg[i], kUnwritten);
    EXPECT_TRUE(trg.guards_intact());
  }
}

TEST(XbrzEntry, TargetSizeLimits) {
  EXPECT_TRUE(xbrz_target_fits(2, (1 << 29) - 1, 1));
  EXPECT_FALSE(xbrz_target_fits(2, 1 << 29, 1));
  EXPECT_TRUE(xbrz_target_fits(2, 1000, 536870));
  EXPECT_FALSE(xbrz_target_fits(2, 1000, 536871));
  EXPECT_TRUE(xbrz_target_fits(3, 2147483647 / 9, 1));
  EXPECT_FALSE(xbrz_target_fits(3, 2147483647 / 9 + 1, 1));
  EXPECT_TRUE(xbrz_target_fits(6, 1, 2147483647 / 36));
  EXPECT_FALSE(xbrz_target_fits(6, 1, 2147483647 / 36 + 1));
  EXPECT_FALSE(xbrz_target_fits(6, 2147483647, 2147483647));
}

// At factor 2 each target pixel of a block is one corner of its source pixel, so the lone dot has
// all four pixels blended. 255 * 21 / 100 is 53.55, cut to 53 = 0x35.
TEST(XbrzScale, WorkedExamplesOfFactorTwo) {
  // A black pixel in white: its four corners are rounded with 21/100 of white.
  Image dot = make(3, 3, 0xFFFFFFFFu);
  dot.px[4] = 0xFF000000u;
  const auto out = scale(dot, 2, XbrzColourFormat::argb);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool centre = x >= 2 && x < 4 && y >= 2 && y < 4;
      EXPECT_EQ(out[y * 6 + x], centre ? 0xFF353535u : 0xFFFFFFFFu) << x << "," << y;
    }
  // The rgb format blends the same, but its blends clear bits 24-31.
  const auto rgb = scale(dot, 2, XbrzColourFormat::rgb);
  EXPECT_EQ(rgb[2 * 6 + 2], 0x00353535u);
  // A pixel that is only copied keeps its top byte, even in the rgb format.
  EXPECT_EQ(rgb[0], 0xFFFFFFFFu);

  // A 2x2 black square in white: only the square's four outer corner pixels are rounded.
  Image square = make(4, 4, 0xFFFFFFFFu);
  for (int i : {5, 6, 9, 10}) square.px[i] = 0xFF000000u;
  const auto sq = scale(square, 2, XbrzColourFormat::argb);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      // The square covers target columns and rows 2 to 5, so its outer corners are where both
      // coordinates are 2 or 5. The corners facing the square's inside must stay pure black.
      const bool corner = (x == 2 || x == 5) && (y == 2 || y == 5);
      const uint32_t want = corner ? 0xFF353535u : inside ? 0xFF000000u : 0xFFFFFFFFu;
      EXPECT_EQ(sq[y * 8 + x], want) << x << "," << y;
    }
}

TEST(XbrzScale, PlainEnlargementWhereNothingCanBlend) {
  // One pixel, one row, one column, one colour, and (with the symmetric distance) a checkerboard:
  // every block is a copy of its pixel.
  std::vector<Image> images = {make(1, 1, 0x80123456u), xbrz_corpus::random_colours(1, 9, 7),
                               xbrz_corpus::random_colours(9, 1, 8), xbrz_corpus::uniform(7, 5)};
  for (int n = 2; n <= 6; ++n)
    for (XbrzColourFormat f : kFormats) {
      std::vector<Image> set = images;
      // The set is rebuilt for each format so that the checkerboard is tried with argb_unbuffered
      // alone.
      if (f == XbrzColourFormat::argb_unbuffered) set.push_back(xbrz_corpus::checkerboard(6, 6));
      for (const Image& im : set) {
        const auto out = scale(im, n, f);
        // Integer division finds the source pixel: at factor 3, target column 7 belongs to source
        // column 2. All 32 bits are compared, so the 0x80 top byte of the single pixel must
        // survive in every format.
        for (int y = 0; y < im.h * n; ++y)
          for (int x = 0; x < im.w * n; ++x)
            ASSERT_EQ(out[size_t(y) * im.w * n + x], im.px[size_t(y / n) * im.w + x / n])
                << im.w << "x" << im.h << " factor " << n << " format " << int(f);
      }
    }
}

// The rgb format is left out because its blends clear the top byte.
TEST(XbrzScale, OpaqueSourceGivesOpaqueTarget) {
  // Nothing transparent is assumed beyond the image's edge.
  for (XbrzColourFormat f : {XbrzColourFormat::argb, XbrzColourFormat::argb_unbuffered})
    for (int n = 2; n <= 6; ++n)
      for (const Image& im : {xbrz_corpus::lines(12, 10), xbrz_corpus::single_pixel(5, 5)})
        for (uint32_t p : scale(im, n, f)) ASSERT_EQ(p >> 24, 0xFFu);
}

// A range that starts inside the image must still match the whole call. Blends in its first row
// depend on corner results handed down from the row above, so these have to be worked out without
// writing that row.
TEST(XbrzScale, RowRangesWriteExactlyTheirTargetRows) {
  const Image im = xbrz_corpus::random_colours(13, 11, 99);
  for (int n = 2; n <= 6; ++n)
    for (XbrzColourFormat f : kFormats) {
      const auto whole = scale(im, n, f);
      EXPECT_EQ(scale(im, n, f, -5, 11), whole);
      EXPECT_EQ(scale(im, n, f, 0, 11), whole);
      // At factor 2 and width 13 this is 52 words, so the range 3..4 may write words 156 to 207
      // and no others.
      const size_t row_words = size_t(n) * n * im.w;  // one source row's target rows
      // Ranges are half-open and get clamped. The last four select no row: empty, below the image,
      // reversed and above it. They must return ok and write nothing.
      struct Range {
        int first, last;
      } ranges[] = {{3, 4}, {0, 1}, {10, 11}, {4, 9}, {-2, 2}, {9, 40}, {5, 5}, {11, 20}, {7, 3}, {-4, 0}};
      for (const Range& r : ranges) {
        Guarded<uint32_t> trg(row_words * im.h);
        ASSERT_EQ(texfilter_xbrz_scale(n, im.px.data(), trg.data(), im.w, im.h, f, kConfig, r.first, r.last),
                  XbrzStatus::ok);
        ASSERT_TRUE(trg.guards_intact());
        // For a reversed range y0 exceeds y1, so no row counts as written.
        const int y0 = std::max(r.first, 0), y1 = std::min(r.last, im.h);
        for (size_t i = 0; i < trg.n; ++i) {
          const int y = int(i / row_words);
          if (y >= y0 && y < y1)
            ASSERT_EQ(trg[i], whole[i]) << "factor " << n << " rows " << r.first << ".." << r.last;
          else
            ASSERT_EQ(trg[i], kUnwritten) << "factor " << n << " rows " << r.first << ".." << r.last;
        }
      }
    }
}

// The calls share source and target without locking, which works only if each stays within its own
// target rows, working space included.
TEST(XbrzScale, StripesOnThreadsEqualOneCall) {
  const Image im = xbrz_corpus::lines(40, 37);
  for (int n : {2, 5, 6})
    for (XbrzColourFormat f : kFormats) {
      const auto whole = scale(im, n, f);
      Guarded<uint32_t> trg(size_t(n) * n * im.w * im.h);
      // Neighbouring entries form the stripes, two of them a single row high. The list must run
      // from 0 to the image height, or uncovered rows would keep the sentinel and fail the
      // comparison.
      const int cuts[] = {0, 1, 9, 10, 23, 37};
      std::vector<std::thread> threads;
      for (int k = 0; k + 1 < int(std::size(cuts)); ++k)
        threads.emplace_back([&, k] {
          EXPECT_EQ(
              texfilter_xbrz_scale(n, im.px.data(), trg.data(), im.w, im.h, f, kConfig, cuts[k], cuts[k + 1]),
              XbrzStatus::ok);
        });
      for (auto& t : threads) t.join();
      EXPECT_TRUE(trg.guards_intact());
      EXPECT_TRUE(std::equal(whole.begin(), whole.end(), trg.data()))
          << "factor " << n << " format " << int(f);
    }
}

// Output hashes of the corpus, pinned after the images were checked by eye against the rules.
// Set XBRZ_PRINT_HASHES=1 to print the table afresh.
TEST(XbrzScale, CorpusHashes) {
  // Indexed by corpus image, format and factor - 2. A new corpus image needs a larger first
  // dimension and its own block in the same position.
  static const uint64_t pinned[6][3][5] = {
#include "tests/filters/xbrz_hashes.inc"
  };
  // Any value turns printing on, even 0, and the hashes are then not compared.
  const bool print = std::getenv("XBRZ_PRINT_HASHES") != nullptr;
  // The size is part of what is pinned; changing it invalidates every hash.
  const auto corpus = xbrz_corpus::all(17, 15);
  for (size_t i = 0; i < corpus.size(); ++i) {
    if (print) std::printf("  {  // %s\n", corpus[i].name.c_str());
    for (int f = 0; f < 3; ++f) {
      if (print) std::printf("    {");
      for (int n = 2; n <= 6; ++n) {
        const auto out = scale(corpus[i], n, kFormats[f]);
        const uint64_t h = xbrz_corpus::fnv1a(out.data(), out.size());
        if (print) std::printf("0x%016llxull%s", static_cast<unsigned long long>(h), n < 6 ? ", " : "");
        if (!print) {
          EXPECT_EQ(h, pinned[i][f][n - 2]) << corpus[i].name << " format " << f << " factor " << n;
        }
      }
      if (print) std::printf("},\n");
    }
    if (print) std::printf("  },\n");
  }
}

#if !defined(_WIN32)
TEST(XbrzScale, LastStripeOfATargetBeyondTwoToTheThirtyOneBytes) {
  // A 16384 x 16384 source at factor 2 has a 4 GiB target: the row buffer of its last stripe lies
  // past byte 2^31 - 1. Only the pages a one-row stripe touches are ever committed.
  constexpr int w = 16384, h = 16384;
  // The target takes 2^32 bytes, too many for int, hence the size_t at the front of the product.
  const size_t src_bytes = size_t(w) * h * 4, trg_bytes = src_bytes * 4;
  void* src_map =
      mmap(nullptr, src_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  void* trg_map =
      mmap(nullptr, trg_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (src_map == MAP_FAILED || trg_map == MAP_FAILED) GTEST_SKIP() << "no room for a 5 GiB mapping";
  auto* src = static_cast<uint32_t*>(src_map);
  auto* trg = static_cast<uint32_t*>(trg_map);
  const Image tail = xbrz_corpus::random_colours(w, 3, 31);
  // Three rows are enough. The last row takes corner results from windows placed at row h - 2, and
  // these reach one row up, to h - 3. The rest of the source stays zero and is not needed.
  std::memcpy(src + size_t(w) * (h - 3), tail.px.data(), tail.px.size() * 4);
  const size_t stripe = size_t(2) * 2 * w;  // target words of one source row
  // This is word 65536 * 16383, or 256 KiB before the end of the 4 GiB target.
  uint32_t* last_rows = trg + size_t(2) * 2 * w * (h - 1);
  // Anonymous pages start as zero, so the sentinel has to be written by hand here.
  for (size_t i = 0; i < stripe; ++i) last_rows[i - stripe] = kUnwritten;  // the row above stays untouched

  ASSERT_EQ(texfilter_xbrz_scale(2, src, trg, w, h, XbrzColourFormat::argb, kConfig, h - 1, h),
            XbrzStatus::ok);
  // The same rows scaled as the bottom of a three-row image.
  const auto small = scale(tail, 2, XbrzColourFormat::argb, 2, 3);
  // The small target holds all three rows' worth of words, so its last source row starts two
  // stripes in. Equal widths make the stripe length the same in both.
  EXPECT_TRUE(std::equal(last_rows, last_rows + stripe, small.data() + 2 * stripe));
  for (size_t i = 0; i < stripe; ++i) ASSERT_EQ(last_rows[i - stripe], kUnwritten);
  munmap(src_map, src_bytes);
  munmap(trg_map, trg_bytes);
}
#endif
