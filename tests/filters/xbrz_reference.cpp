// A second, deliberately plain xBRZ written from the letter-named description of the algorithm
// (4x4 window a..p, 3x3 view a..i turned per corner pass, blend tables grouped by share), with the
// colour distance computed on the spot. The production passes must agree with it bit for bit on
// every factor and colour format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/video/filters/xbrz_scale.h"
#include "tests/filters/xbrz_corpus.h"

namespace {

using u32 = uint32_t;

// --- distances ------------------------------------------------------------------------------------
const double k_b = 0.0593, k_r = 0.2627, k_g = 1 - k_b - k_r;
// The factors bring each colour difference to half the channel range: for pure blue at 255, b - y
// is 255 * (1 - k_b), and cb comes out as 127.5.
const double s_b = 0.5 / (1 - k_b), s_r = 0.5 / (1 - k_r);

// Takes channel differences, not colours; that works because Y, Cb and Cr are linear in r, g and
// b. Both chroma terms are formed before lw is applied, so the weight stretches luma alone. Keep
// the grouping of the sums: another order can round differently, and the results are compared bit
// for bit.
double ycbcr(double r, double g, double b, double lw) {
  const double y = b * k_b + (r * k_r + g * k_g);
  const double cb = (b - y) * s_b, cr = (r - y) * s_r;
  return std::sqrt(cr * cr + (cb * cb + (y * lw) * (y * lw)));
}
int chan(u32 p, int shift) { return int((p >> shift) & 0xFF); }
// The rounding makes the distance depend on argument order. A grey step of +2 is read as +1 and
// gives 1, while -2 is read as -3 and gives 3. Equal pixels are read as -1 in every channel, so
// they are 1.0 apart, not 0.
double dist_rgb(u32 p, u32 q) {
  // The entry for each difference rounded down to an odd number, stored as a float.
  const int R = (chan(p, 16) - chan(q, 16) + 255) >> 1, G = (chan(p, 8) - chan(q, 8) + 255) >> 1,
            B = (chan(p, 0) - chan(q, 0) + 255) >> 1;
  return float(ycbcr(2 * R - 255, 2 * G - 255, 2 * B - 255, 1.0));
}
// The colour distance counts only as far as the more transparent pixel shows, and the alpha gap
// adds up to 255. Clear against opaque gives 255 whatever the colours; two clear pixels give 0.
double weigh(u32 p, u32 q, double d) {
  const double a_p = (p >> 24) / 255.0, a_q = (q >> 24) / 255.0;
  return a_p < a_q ? (a_q - a_p) * 255 + a_p * d : (a_p - a_q) * 255 + a_q * d;
}

// --- gradients ------------------------------------------------------------------------------------
u32 gradient_rgb(u32 px, u32 old, u32 m, u32 d) {
  // Alpha stays 0 in the result, even when both inputs are opaque. Each channel is truncated: 255
  // over 0 at 21/100 gives 5355 / 100 = 53.
  u32 out = 0;
  for (int s : {16, 8, 0}) out |= ((u32(chan(px, s)) * m + u32(chan(old, s)) * (d - m)) / d) << s;
  return out;
}
u32 gradient_argb(u32 px, u32 old, u32 m, u32 d) {
  // Each side weighs its share times its alpha, so a clear pixel adds no colour. White at alpha
  // 128 over opaque black at 1/2 gives wf = 128, wb = 255, s = 383: alpha 383 / 2 = 191, channels
  // 255 * 128 / 383 = 85.
  const u32 wf = (px >> 24) * m, wb = (old >> 24) * (d - m), s = wf + wb;
  // With both pixels clear there is no weight to divide by below; the colour bits are dropped too.
  if (s == 0) return 0;
  u32 out = (s / d) << 24;
  for (int sh : {16, 8, 0}) out |= ((u32(chan(px, sh)) * wf + u32(chan(old, sh)) * wb) / s) << sh;
  return out;
}

// --- blend tables, as text --------------------------------------------------------------------------
enum Op { shallow, steep, steep_and_shallow, diagonal, corner };
// Indexed by factor - 2, then by Op, so the columns must keep the order of the enum. Cells are
// (row, column) for the bottom-right corner; op() turns them for the other three.
const char* const kTables[5][5] = {
    {"1/4: (1, 0); 3/4: (1, 1)", "1/4: (0, 1); 3/4: (1, 1)", "1/4: (1, 0), (0, 1); 5/6: (1, 1)",
     "1/2: (1, 1)", "21/100: (1, 1)"},
    {"1/4: (2, 0), (1, 2); 3/4: (2, 1); set: (2, 2)", "1/4: (0, 2), (2, 1); 3/4: (1, 2); set: (2, 2)",
     "1/4: (2, 0), (0, 2); 3/4: (2, 1), (1, 2); set: (2, 2)", "1/8: (1, 2), (2, 1); 7/8: (2, 2)",
     "45/100: (2, 2)"},
    {"1/4: (3, 0), (2, 2); 3/4: (3, 1), (2, 3); set: (3, 2), (3, 3)",
     "1/4: (0, 3), (2, 2); 3/4: (1, 3), (3, 2); set: (2, 3), (3, 3)",
     "1/4: (3, 0), (0, 3); 3/4: (3, 1), (1, 3); 1/3: (2, 2); set: (3, 2), (2, 3), (3, 3)",
     "1/2: (3, 2), (2, 3); set: (3, 3)", "68/100: (3, 3); 9/100: (3, 2), (2, 3)"},
    {"1/4: (4, 0), (3, 2), (2, 4); 3/4: (4, 1), (3, 3); set: (4, 2), (4, 3), (4, 4), (3, 4)",
     "1/4: (0, 4), (2, 3), (4, 2); 3/4: (1, 4), (3, 3); set: (2, 4), (3, 4), (4, 4), (4, 3)",
     "1/4: (0, 4), (2, 3), (4, 0), (3, 2); 3/4: (1, 4), (4, 1); 2/3: (3, 3); set: (2, 4), (3, 4), (4, 4), "
     "(4, 2), "
     "(4, 3)",
     "1/8: (4, 2), (3, 3), (2, 4); 7/8: (4, 3), (3, 4); set: (4, 4)",
     "86/100: (4, 4); 23/100: (4, 3), (3, 4)"},
    {"1/4: (5, 0), (4, 2), (3, 4); 3/4: (5, 1), (4, 3), (3, 5); set: (5, 2), (5, 3), (5, 4), (5, 5), (4, 4), "
     "(4, 5)",
     "1/4: (0, 5), (2, 4), (4, 3); 3/4: (1, 5), (3, 4), (5, 3); set: (2, 5), (3, 5), (4, 5), (5, 5), (4, 4), "
     "(5, 4)",
     "1/4: (0, 5), (2, 4), (5, 0), (4, 2); 3/4: (1, 5), (3, 4), (5, 1), (4, 3); set: (2, 5), (3, 5), (4, 5), "
     "(5, 5), "
     "(4, 4), (5, 4), (5, 2), (5, 3)",
     "1/2: (5, 3), (4, 4), (3, 5); set: (4, 5), (5, 5), (5, 4)",
     "97/100: (5, 5); 42/100: (4, 5), (5, 4); 6/100: (5, 3), (3, 5)"},
};

struct Write {
  int i, j;
  u32 m, d;  // d == 0: set
};
// One share applies to every cell up to the next semicolon. "1/4: (1, 0); 3/4: (1, 1)" becomes {1,
// 0, 1, 4} and {1, 1, 3, 4}.
std::vector<Write> parse(const std::string& text) {
  std::vector<Write> out;
  std::stringstream groups(text);
  std::string group;
  while (std::getline(groups, group, ';')) {
    const size_t colon = group.find(':');
    const std::string share = group.substr(0, colon);
    u32 m = 0, d = 0;
    // A "set" group skips the scan and keeps d at 0, which op() reads as a plain copy.
    if (share.find("set") == std::string::npos) std::sscanf(share.c_str(), " %u/%u", &m, &d);
    for (size_t at = group.find('(', colon); at != std::string::npos; at = group.find('(', at + 1)) {
      int i, j;
      std::sscanf(group.c_str() + at, "(%d, %d)", &i, &j);
      out.push_back({i, j, m, d});
    }
  }
  return out;
}

struct Reference {
  int N;
  // 0 ignores alpha, 1 weighs the rounded distance by alpha, 2 weighs the exact one. The test
  // casts the same number to XbrzColourFormat, so the two numberings must agree.
  int format;
  XbrzConfig cfg;
  int* op_counts = nullptr;  // how often each operation ran

  double dist(u32 p, u32 q) const {
    if (format == 0) return dist_rgb(p, q);
    if (format == 1) return weigh(p, q, dist_rgb(p, q));
    return weigh(p, q,
                 ycbcr(chan(p, 16) - chan(q, 16), chan(p, 8) - chan(q, 8), chan(p, 0) - chan(q, 0),
                       cfg.luminance_weight));
  }
  // The comparison is strict. In format 0 a pixel is 1.0 away from itself, so a tolerance of 1 or
  // less would make nothing equal.
  bool eq(u32 p, u32 q) const { return dist(p, q) < cfg.equal_colour_tolerance; }

  void op(int pass, Op which, u32 px, u32* block, int pitch) const {
    if (op_counts) ++op_counts[which];
    for (const Write& w : parse(kTables[N - 2][which])) {
      int r = w.i, c = w.j;
      // Pass 1 moves the bottom-right corner to the top right, pass 2 to the top left, pass 3 to
      // the bottom left. For N = 3, cell (2, 2) goes to (0, 2), (0, 0) and (2, 0).
      if (pass == 1) r = N - 1 - w.j, c = w.i;
      if (pass == 2) r = N - 1 - w.i, c = N - 1 - w.j;
      if (pass == 3) r = w.j, c = N - 1 - w.i;
      // The blend reads what is already in the cell, so a later pass mixes over an earlier one and
      // the order of passes affects the result.
      u32& cell = block[r * pitch + c];
      cell = w.d == 0      ? px
             : format == 0 ? gradient_rgb(px, cell, w.m, w.d)
                           : gradient_argb(px, cell, w.m, w.d);
    }
  }

  std::vector<u32> scale(const xbrz_corpus::Image& im) const {
    const int W = im.w, H = im.h;
    const auto at = [&](int x, int y) {
      return im.px[size_t(std::clamp(y, 0, H - 1)) * W + std::clamp(x, 0, W - 1)];
    };
    std::vector<u32> trg(size_t(N) * N * W * H);
    // Two bits per corner, from the lowest: top left, top right, bottom right, bottom left. Before
    // pixel x is handled, row[x] holds its top corners, found on the line above, and its
    // bottom-left corner, found one step earlier.
    std::vector<uint8_t> row(W, 0);
    const int pitch = W * N;
    for (int y = 0; y < H; ++y) {
      uint8_t carry = 0;
      for (int x = 0; x < W; ++x) {
        u32 a = at(x - 1, y - 1), b = at(x, y - 1), c = at(x + 1, y - 1);
        u32 e = at(x - 1, y), f = at(x, y), g = at(x + 1, y), h = at(x + 2, y);
        u32 i = at(x - 1, y + 1), j = at(x, y + 1), k = at(x + 1, y + 1), l = at(x + 2, y + 1);
        u32 n = at(x, y + 2), o = at(x + 1, y + 2);
        (void)a;
        int bf = 0, bg = 0, bj = 0, bk = 0;
        // A junction split cleanly across or down has no corner to round. This also covers the
        // right and bottom borders, where clamping repeats pixels, so no blend is made towards the
        // outside.
        if (!((f == g && j == k) || (f == j && g == k))) {
          // The smaller sum marks the diagonal along which colours change least, and the corners
          // on either side of it are blended. The argument order inside each dist() matters,
          // because the rounded distance is not symmetric.
          const double jg = dist(i, f) + dist(f, c) + dist(n, k) + dist(k, h) + 4 * dist(j, g);
          const double fk = dist(e, j) + dist(j, o) + dist(b, g) + dist(g, l) + 4 * dist(f, k);
          if (jg < fk) {
            // 2 marks a dominant direction, 1 a normal one. With a threshold of 3.6 and jg = 10,
            // fk = 40 gives 2 and fk = 30 gives 1. Equal sums leave all four corners at 0.
            const int v = cfg.dominant_direction_threshold * jg < fk ? 2 : 1;
            if (f != g && f != j) bf = v;
            if (k != j && k != g) bk = v;
          } else if (fk < jg) {
            const int v = cfg.dominant_direction_threshold * fk < jg ? 2 : 1;
            if (j != f && j != k) bj = v;
            if (g != f && g != k) bg = v;
          }
        }
        // row[x] must be read here, before it is overwritten with the corners of the pixel below.
        // carry brings that pixel's top-left corner from the previous step, and bj adds its top
        // right.
        const uint8_t info = uint8_t(row[x] | bf << 4);
        carry = uint8_t(carry | bj << 2);
        row[x] = carry;
        carry = uint8_t(bk);
        if (x + 1 < W) row[x + 1] = uint8_t(row[x + 1] | bg << 6);

        u32* block = trg.data() + size_t(y) * N * pitch + size_t(x) * N;
        for (int r = 0; r < N; ++r)
          for (int s = 0; s < N; ++s) block[r * pitch + s] = f;
        // Skipping is possible only now: row and carry already hold what later pixels need, and
        // the block is filled with f.
        if (info == 0) continue;

        // The 3x3 view and its turns: each row names, per turned position, the unturned letter.
        const u32 v[9] = {at(x - 1, y - 1), at(x, y - 1),     at(x + 1, y - 1), at(x - 1, y),    at(x, y),
                          at(x + 1, y),     at(x - 1, y + 1), at(x, y + 1),     at(x + 1, y + 1)};
        static const int turn[4][9] = {{0, 1, 2, 3, 4, 5, 6, 7, 8},
                                       {6, 3, 0, 7, 4, 1, 8, 5, 2},
                                       {8, 7, 6, 5, 4, 3, 2, 1, 0},
                                       {2, 5, 8, 1, 4, 7, 0, 3, 6}};
        for (int pass = 0; pass < 4; ++pass) {
          const u32 A = v[turn[pass][0]], B = v[turn[pass][1]], C = v[turn[pass][2]], D = v[turn[pass][3]],
                    E = v[turn[pass][4]], F = v[turn[pass][5]], G = v[turn[pass][6]], Hh = v[turn[pass][7]],
                    I = v[turn[pass][8]];
          (void)A;
          const int k2 = 2 * pass;
          // Rotating the byte left by two bits per pass brings the current corner into bits 4 and
          // 5: top right in pass 1, top left in pass 2, bottom left in pass 3.
          const uint8_t ri = uint8_t(k2 == 0 ? info : (info << k2) | (info >> (8 - k2)));
          const int br = (ri >> 4) & 3, tr = (ri >> 2) & 3, bl = (ri >> 6) & 3;
          if (br == 0) continue;
          // A dominant corner is drawn as a line. A normal one is only rounded if an adjacent
          // corner is blended too and E differs from the pixel at that edge's far end, or if G, H,
          // I, F and C are alike and enclose an E unlike I.
          bool line;
          if (br == 2)
            line = true;
          else if (tr != 0 && !eq(E, G))
            line = false;
          else if (bl != 0 && !eq(E, C))
            line = false;
          else if (!eq(E, I) && eq(G, Hh) && eq(Hh, I) && eq(I, F) && eq(F, C))
            line = false;
          else
            line = true;
          const u32 px = dist(E, F) <= dist(E, Hh) ? F : Hh;
          if (!line) {
            op(pass, corner, px, block, pitch);
            continue;
          }
          const double fg = dist(F, G), hc = dist(Hh, C);
          // With a threshold of 2.2, fg = 10 and hc = 30, 22 <= 30 makes the line shallow, while
          // 66 <= 10 fails for steep. Both can hold when the threshold is below 1: at 0.5 with
          // both distances 10, 5 <= 10 twice.
          const bool sh = cfg.steep_direction_threshold * fg <= hc && E != G && D != G;
          const bool st = cfg.steep_direction_threshold * hc <= fg && E != C && B != C;
          op(pass, sh && st ? steep_and_shallow : sh ? shallow : st ? steep : diagonal, px, block, pitch);
        }
      }
    }
    return trg;
  }
};

}  // namespace

TEST(XbrzReference, PassesAgreeWithThePlainDescription) {
  std::vector<xbrz_corpus::Image> images = xbrz_corpus::all(19, 13);
  // Grey levels two steps apart with a small tolerance: the order of a table distance's pixels shows.
  xbrz_corpus::Image grey{"grey", 12, 12, std::vector<u32>(144)};
  uint32_t seed = 77;
  // The top three bits give 0 to 7, so the greys run from 120 to 134 in steps of two.
  for (auto& p : grey.px) p = 0xFF000000u | 0x020202u * (60 + (xbrz_corpus::lcg(seed) >> 29));
  images.push_back(grey);
  for (uint32_t s : {1u, 2u, 3u}) images.push_back(xbrz_corpus::random_colours(11, 10, s));

  const XbrzConfig configs[] = {
      {1.0, 30.0, 3.6, 2.2, 0.0}, {2.0, 3.0, 1.5, 1.2, 0.0}, {0.5, 60.0, 3.6, 0.5, 0.0}};
  int op_counts[5][5] = {};  // [factor - 2][operation]
  for (const XbrzConfig& cfg : configs)
    for (int format = 0; format < 3; ++format)
      for (int n = 2; n <= 6; ++n)
        for (const auto& im : images) {
          // The counts add up over all settings, formats and images, since each Reference gets the
          // same row for its factor.
          const std::vector<u32> want = Reference{n, format, cfg, op_counts[n - 2]}.scale(im);
          std::vector<u32> got(want.size());
          ASSERT_EQ(texfilter_xbrz_scale(n, im.px.data(), got.data(), im.w, im.h, XbrzColourFormat(format),
                                         cfg, 0, im.h),
                    XbrzStatus::ok);
          // Finding the first mismatch gives one message with its position instead of one failure
          // per pixel.
          size_t first = 0;
          while (first < want.size() && want[first] == got[first]) ++first;
          ASSERT_EQ(first, want.size())
              << im.name << " factor " << n << " format " << format << " tolerance "
              << cfg.equal_colour_tolerance << ": first difference at pixel " << first;
        }
  // The images and settings drive every operation of every factor, so all of them were compared.
  for (int n = 2; n <= 6; ++n)
    for (int op = 0; op < 5; ++op)
      EXPECT_GT(op_counts[n - 2][op], 0) << "factor " << n << " operation " << op;
}
