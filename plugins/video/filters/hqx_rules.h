#pragma once
// The Hqx rule tables as compile-time data.
//
// The rule data (hqx_rules_hq2x.h, hqx_rules_hq3x.h, hqx_rules_hq4x.h) is written in the notation of
// the hqx rule family and read here at compile time:
//   - a blend is "w5" (the centre copied), a weighted sum "(5*w5 + 2*w2 + w4)/8", or the weight form
//     "5:2:1 (w5, w2, w4)" in which the first pixel takes the first weight;
//   - a condition row is eight characters for the pattern bits of w1 w2 w3 w4 w6 w7 w8 w9
//     ('0' similar to the centre, '1' differs, '-' either);
//   - a choice "if hqx_differ(w2, w4): X, else: Y" takes X when the two neighbours differ.
// The symmetries of the square carry the few written rules to every cell and pattern, and each
// scaler gets a table of 256 rule sets from which its per-pattern code is generated. Malformed data,
// a pattern that no row covers, or rows that disagree stop the build.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// One weighted blend of up to three window positions; unused terms have weight 0. Terms are kept in
// a canonical order (weight descending, then position) so that equal blends compare equal.
struct HqxBlend {
  uint8_t px[3];
  uint8_t wt[3];
  uint8_t shift;  // the divisor is 1 << shift; a copy of one pixel has shift 0
  constexpr bool operator==(const HqxBlend&) const = default;
};

// The four pair tests that rules may make: the two edge neighbours beside each window corner.
inline constexpr uint8_t hqx_pair_tests[4][2] = {{2, 4}, {2, 6}, {4, 8}, {6, 8}};
inline constexpr int8_t hqx_no_test = -1;

// A cell's rule: one blend, or a pair test choosing `then` (the pair differs) or `otherwise`.
struct HqxRule {
  int8_t test;
  HqxBlend then;
  HqxBlend otherwise;
  constexpr bool operator==(const HqxRule&) const = default;
};

template <int N>
struct HqxRuleSet {
  HqxRule cell[N * N];  // row by row from the top-left
  constexpr bool operator==(const HqxRuleSet&) const = default;
  // Bit t set when some cell makes pair test t.
  constexpr unsigned tests_used() const {
    unsigned used = 0;
    for (const HqxRule& r : cell)
      if (r.test >= 0) used |= 1u << r.test;
    return used;
  }
};

template <int N>
struct HqxTable {
  HqxRuleSet<N> set[256];
  uint8_t canon[256];  // the lowest pattern with the same rule set: patterns share generated code
};

// ---- Symmetries of the square ---------------------------------------------------------------------

enum class HqxSym : uint8_t { id, q1, q2, q3, ml, mt, md, ma };
inline constexpr HqxSym hqx_all_syms[8] = {HqxSym::id, HqxSym::q1, HqxSym::q2, HqxSym::q3,
                                           HqxSym::ml, HqxSym::mt, HqxSym::md, HqxSym::ma};

struct HqxCell {
  int r, c;
};

// Image of cell (r, c) of an n x n grid (m = n - 1). The quarter turn q1 is clockwise.
constexpr HqxCell hqx_sym_cell(HqxSym s, HqxCell p, int m) {
  switch (s) {
    case HqxSym::id: return p;
    case HqxSym::q1: return {p.c, m - p.r};
    case HqxSym::q2: return {m - p.r, m - p.c};
    case HqxSym::q3: return {m - p.c, p.r};
    case HqxSym::ml: return {p.r, m - p.c};
    case HqxSym::mt: return {m - p.r, p.c};
    case HqxSym::md: return {p.c, p.r};
    case HqxSym::ma: return {m - p.c, m - p.r};
  }
  return p;
}

constexpr HqxSym hqx_sym_inverse(HqxSym s) {
  return s == HqxSym::q1 ? HqxSym::q3 : s == HqxSym::q3 ? HqxSym::q1 : s;
}

// Image of window position k (1..9).
constexpr int hqx_sym_position(HqxSym s, int k) {
  const HqxCell p = hqx_sym_cell(s, {(k - 1) / 3, (k - 1) % 3}, 2);
  return p.r * 3 + p.c + 1;
}

// Pattern bit of window position k (the centre has none).
constexpr int hqx_pattern_bit(int k) { return k < 5 ? k - 1 : k - 2; }
constexpr int hqx_bit_position(int bit) { return bit < 4 ? bit + 1 : bit + 2; }

// The pattern whose bits are moved by s: the bit of each neighbour becomes the bit of its image.
constexpr uint8_t hqx_sym_pattern(HqxSym s, unsigned pattern) {
  unsigned out = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (pattern >> bit & 1) out |= 1u << hqx_pattern_bit(hqx_sym_position(s, hqx_bit_position(bit)));
  return static_cast<uint8_t>(out);
}

// ---- Building blends and rules ----------------------------------------------------------------------

struct HqxTerm {
  int px, wt;
};

constexpr HqxBlend hqx_make_blend(HqxTerm a, HqxTerm b = {}, HqxTerm c = {}) {
  HqxTerm t[3] = {a, b, c};
  int total = 0;
  for (int i = 0; i < 3; ++i) {
    if (t[i].wt == 0) t[i].px = 0;
    if (t[i].wt < 0 || t[i].px < 0 || t[i].px > 9) throw "hqx rule data: bad blend term";
    total += t[i].wt;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j) {
      if (t[i].wt && t[i].px == t[j].px) throw "hqx rule data: a pixel named twice in one blend";
      if (t[j].wt > t[i].wt || (t[j].wt == t[i].wt && t[j].px < t[i].px)) {
        const HqxTerm x = t[i];
        t[i] = t[j];
        t[j] = x;
      }
    }
  int shift = 0;
  while ((1 << shift) < total) ++shift;
  if ((1 << shift) != total || shift > 4) throw "hqx rule data: weights do not add up to 1, 2, 4, 8 or 16";
  if (shift == 0) t[0].wt = 1;
  return {{static_cast<uint8_t>(t[0].px), static_cast<uint8_t>(t[1].px), static_cast<uint8_t>(t[2].px)},
          {static_cast<uint8_t>(t[0].wt), static_cast<uint8_t>(t[1].wt), static_cast<uint8_t>(t[2].wt)},
          static_cast<uint8_t>(shift)};
}

constexpr HqxBlend hqx_copy_centre() { return hqx_make_blend({5, 1}); }

constexpr int8_t hqx_pair_test(int a, int b) {
  for (int t = 0; t < 4; ++t)
    if ((hqx_pair_tests[t][0] == a && hqx_pair_tests[t][1] == b) ||
        (hqx_pair_tests[t][0] == b && hqx_pair_tests[t][1] == a))
      return static_cast<int8_t>(t);
  throw "hqx rule data: a pair test between neighbours that are not orthogonal and adjacent";
}

constexpr HqxBlend hqx_sym_blend(HqxSym s, const HqxBlend& b) {
  HqxTerm t[3] = {};
  for (int i = 0; i < 3; ++i)
    if (b.wt[i]) t[i] = {hqx_sym_position(s, b.px[i]), b.wt[i]};
  return hqx_make_blend(t[0], t[1], t[2]);
}

constexpr HqxRule hqx_sym_rule(HqxSym s, const HqxRule& r) {
  if (r.test < 0) return {hqx_no_test, hqx_sym_blend(s, r.then), {}};
  const int8_t test = hqx_pair_test(hqx_sym_position(s, hqx_pair_tests[r.test][0]),
                                    hqx_sym_position(s, hqx_pair_tests[r.test][1]));
  return {test, hqx_sym_blend(s, r.then), hqx_sym_blend(s, r.otherwise)};
}

// The rule set carried by s: each cell's rule is carried and given to the image cell.
template <int N>
constexpr HqxRuleSet<N> hqx_sym_set(HqxSym s, const HqxRuleSet<N>& in) {
  HqxRuleSet<N> out{};
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) {
      const HqxCell to = hqx_sym_cell(s, {r, c}, N - 1);
      out.cell[to.r * N + to.c] = hqx_sym_rule(s, in.cell[r * N + c]);
    }
  return out;
}

template <int N>
constexpr void hqx_fill_canon(HqxTable<N>& t) {
  for (int p = 0; p < 256; ++p) {
    int q = 0;
    while (!(t.set[q] == t.set[p])) ++q;
    t.canon[p] = static_cast<uint8_t>(q);
  }
}

// ---- Reading the notation ---------------------------------------------------------------------------

struct HqxReader {
  std::string_view s;
  std::size_t i = 0;

  constexpr void skip_spaces() {
    while (i < s.size() && s[i] == ' ') ++i;
  }
  constexpr bool at_end() {
    skip_spaces();
    return i >= s.size();
  }
  constexpr char peek() {
    skip_spaces();
    return i < s.size() ? s[i] : '\0';
  }
  constexpr bool eat(std::string_view word) {
    skip_spaces();
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  }
  constexpr void expect(std::string_view word) {
    if (!eat(word)) throw "hqx rule data: unexpected text";
  }
  constexpr int number() {
    if (peek() < '0' || peek() > '9') throw "hqx rule data: number expected";
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') n = n * 10 + (s[i++] - '0');
    return n;
  }
  constexpr int position() {
    expect("w");
    const int k = number();
    if (k < 1 || k > 9) throw "hqx rule data: window position out of range";
    return k;
  }
  // "w5" or "(3*w5 + w1)/4".
  constexpr HqxBlend sum_blend() {
    if (!eat("(")) {
      if (position() != 5) throw "hqx rule data: only the centre is ever copied";
      return hqx_copy_centre();
    }
    HqxTerm t[3] = {};
    int n = 0;
    do {
      if (n == 3) throw "hqx rule data: more than three pixels in a blend";
      int wt = 1;
      if (peek() != 'w') {
        wt = number();
        expect("*");
      }
      t[n++] = {position(), wt};
    } while (eat("+"));
    expect(")");
    expect("/");
    const HqxBlend b = hqx_make_blend(t[0], t[1], t[2]);
    if ((1 << b.shift) != number()) throw "hqx rule data: divisor is not the sum of the weights";
    return b;
  }
  // "w5" or "5:2:1 (w5, w2, w4)".
  constexpr HqxBlend weight_blend() {
    if (peek() == 'w') {
      if (position() != 5) throw "hqx rule data: only the centre is ever copied";
      return hqx_copy_centre();
    }
    int wt[3] = {number(), 0, 0};
    int n = 1;
    while (eat(":")) {
      if (n == 3) throw "hqx rule data: more than three weights";
      wt[n++] = number();
    }
    expect("(");
    HqxTerm t[3] = {};
    for (int k = 0; k < n; ++k) {
      if (k) expect(",");
      t[k] = {position(), wt[k]};
    }
    expect(")");
    return hqx_make_blend(t[0], t[1], t[2]);
  }
  // A blend, or "if hqx_differ(wA, wB): X, else: Y".
  constexpr HqxRule sum_rule() {
    if (!eat("if hqx_differ(")) return {hqx_no_test, sum_blend(), {}};
    const int a = position();
    expect(",");
    const int b = position();
    expect("):");
    HqxRule r{hqx_pair_test(a, b), sum_blend(), {}};
    expect(",");
    expect("else:");
    r.otherwise = sum_blend();
    return r;
  }
};

// One condition row of a cell's rule table.
struct HqxRow {
  std::string_view condition;  // w1 w2 w3 w4 w6 w7 w8 w9
  std::string_view rule;
};

struct HqxParsedRow {
  uint8_t mask, value;
  HqxRule rule;
};

constexpr HqxParsedRow hqx_parse_row(const HqxRow& row) {
  if (row.condition.size() != 8) throw "hqx rule data: a condition has eight columns";
  HqxParsedRow out{0, 0, {}};
  for (int bit = 0; bit < 8; ++bit) {
    const char c = row.condition[bit];
    if (c == '0' || c == '1') out.mask |= static_cast<uint8_t>(1u << bit);
    if (c == '1') out.value |= static_cast<uint8_t>(1u << bit);
    if (c != '0' && c != '1' && c != '-') throw "hqx rule data: a condition is 0, 1 or -";
  }
  HqxReader rd{row.rule};
  out.rule = rd.sum_rule();
  if (!rd.at_end()) throw "hqx rule data: text after the rule";
  return out;
}

template <std::size_t R>
constexpr std::array<HqxParsedRow, R> hqx_parse_rows(const HqxRow (&rows)[R]) {
  std::array<HqxParsedRow, R> out{};
  for (std::size_t i = 0; i < R; ++i) out[i] = hqx_parse_row(rows[i]);
  return out;
}

// The one rule of every row that the pattern matches.
template <std::size_t R>
constexpr HqxRule hqx_match(const std::array<HqxParsedRow, R>& rows, unsigned pattern) {
  bool found = false;
  HqxRule rule{};
  for (const HqxParsedRow& row : rows) {
    if ((pattern & row.mask) != row.value) continue;
    if (found && !(rule == row.rule)) throw "hqx rule data: rows that match one pattern disagree";
    rule = row.rule;
    found = true;
  }
  if (!found) throw "hqx rule data: a pattern that no row matches";
  return rule;
}

// The rule of a cell for a pattern, taken from a written cell's rows through symmetry s (which carries
// the written cell onto this one).
template <std::size_t R>
constexpr HqxRule hqx_carried_rule(const std::array<HqxParsedRow, R>& rows, HqxSym s, unsigned pattern) {
  return hqx_sym_rule(s, hqx_match(rows, hqx_sym_pattern(hqx_sym_inverse(s), pattern)));
}
