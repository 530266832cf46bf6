// Structural facts of the three rule tables, checked on the expanded data.
#include "plugins/video/filters/hqx_rules_hq2x.h"
#include "plugins/video/filters/hqx_rules_hq3x.h"
#include "plugins/video/filters/hqx_rules_hq4x.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <string>
#include <vector>

namespace {

// Compares rule sets by value with a linear search, so the element type needs nothing beyond ==.
// At most 256 sets are compared, which keeps the quadratic cost small.
template <int N>
int distinct_sets(const HqxTable<N>& t) {
  std::vector<HqxRuleSet<N>> seen;
  for (const auto& s : t.set)
    if (std::find(seen.begin(), seen.end(), s) == seen.end()) seen.push_back(s);
  return static_cast<int>(seen.size());
}

// Moving a pattern by a symmetry and then looking up its rules must give the same set as looking
// up first and then moving the rules. A table edit that touches one orientation alone breaks this.
template <int N>
void expect_symmetric(const HqxTable<N>& t) {
  for (HqxSym s : hqx_all_syms)
    for (unsigned p = 0; p < 256; ++p)
      EXPECT_TRUE(t.set[hqx_sym_pattern(s, p)] == hqx_sym_set(s, t.set[p]))
          << "pattern " << p << " symmetry " << static_cast<int>(s);
}

// A pair test is only made between two neighbours that both differ from the centre.
template <int N>
void expect_tests_on_marked_columns(const HqxTable<N>& t) {
  for (unsigned p = 0; p < 256; ++p)
    for (const HqxRule& r : t.set[p].cell) {
      // A negative test means the cell has no pair test; it must be skipped before it is used as
      // an index into hqx_pair_tests.
      if (r.test < 0) continue;
      // The pair holds window positions, not bits. Position 5 has no bit, so later positions move
      // down by one: w2 is bit 1, w4 is bit 3, w6 is bit 4.
      for (int k : hqx_pair_tests[r.test]) EXPECT_TRUE(p >> hqx_pattern_bit(k) & 1) << "pattern " << p;
    }
}

// Checks the rows as written, before expansion: the condition string is indexed by pattern bit,
// and both tested neighbours must be spelled '1' there.
template <std::size_t R>
void expect_rows_test_marked_columns(const HqxRow (&rows)[R]) {
  for (const HqxRow& row : rows) {
    const HqxParsedRow parsed = hqx_parse_row(row);
    if (parsed.rule.test < 0) continue;
    for (int k : hqx_pair_tests[parsed.rule.test]) EXPECT_EQ(row.condition[hqx_pattern_bit(k)], '1') << row.rule;
  }
}

// How many patterns (or distinct rule sets) make 0, 1, 2, 3 and 4 pair tests.
template <int N>
std::vector<int> test_counts(const HqxTable<N>& t, bool per_rule_set) {
  // Five slots, because a pattern makes between 0 and 4 different pair tests.
  std::vector<int> counts(5, 0);
  // tests_used() is a bit mask, so a test shared by several cells counts once. With per_rule_set,
  // only patterns that are their own canonical one are counted, which gives one count for each
  // distinct set.
  for (unsigned p = 0; p < 256; ++p)
    if (!per_rule_set || t.canon[p] == p) ++counts[std::popcount(t.set[p].tests_used())];
  return counts;
}

// Weight signature of a blend: weight of the centre, the other weights in descending order, divisor.
std::string signature(const HqxBlend& b) {
  int centre = 0;
  std::string others;
  for (int i = 0; i < 3; ++i) {
    // A zero weight marks an unused slot, whose position must not show up in the signature.
    if (!b.wt[i]) continue;
    if (b.px[i] == 5)
      centre = b.wt[i];
    else
      others += ":" + std::to_string(b.wt[i]);
  }
  // The centre weight is printed even when it is 0. Weights 2, 1, 1 with shift 2 give "2:1:1/4"; a
  // blend without the centre gives for example "0:1:1/2".
  return std::to_string(centre) + others + "/" + std::to_string(1 << b.shift);
}

template <int N>
std::set<std::string> signatures(const HqxTable<N>& t) {
  std::set<std::string> out;
  for (const auto& s : t.set)
    for (const HqxRule& r : s.cell) {
      out.insert(signature(r.then));
      // The second blend has meaning only when a test chooses between the two, so it is left out
      // for untested cells.
      if (r.test >= 0) out.insert(signature(r.otherwise));
    }
  return out;
}

// Unlike signature(), this keeps the pixel positions, so 3:1 towards w2 and 3:1 towards w4 stay
// different values.
std::string key(const HqxBlend& b) {
  std::string out;
  for (int i = 0; i < 3; ++i) out += std::to_string(b.wt[i]) + "*w" + std::to_string(b.px[i]) + " ";
  return out + "/" + std::to_string(1 << b.shift);
}

// The distinct values one cell takes over all patterns, and the pair tests it makes.
template <int N>
std::set<std::string> cell_values(const HqxTable<N>& t, int cell, std::set<int>* tests) {
  std::set<std::string> out;
  for (const auto& s : t.set) {
    const HqxRule& r = s.cell[cell];
    out.insert(key(r.then));
    if (r.test >= 0) {
      out.insert(key(r.otherwise));
      // Adds to the caller's set without clearing it; callers that reuse the set must empty it
      // between calls.
      tests->insert(r.test);
    }
  }
  return out;
}

TEST(HqxRules, SymmetryMapsAgreeWithTheirTables) {
  // Quarter turn clockwise: w1 -> w3 -> w9 -> w7, w2 -> w6 -> w8 -> w4.
  const int q1[10] = {0, 3, 6, 9, 2, 5, 8, 1, 4, 7};
  // q1[k] is where position k lands after the turn; q1[0] is a filler, since positions start at 1.
  for (int k = 1; k <= 9; ++k) EXPECT_EQ(hqx_sym_position(HqxSym::q1, k), q1[k]);
  EXPECT_EQ(hqx_sym_pattern(HqxSym::q1, 2), 16);  // only w2 differs -> only w6 differs
  // The last argument is the highest cell index, not the block size: with 3, the top-left cell of
  // a 4 x 4 block goes to row 0, column 3.
  const HqxCell c = hqx_sym_cell(HqxSym::q1, {0, 0}, 3);
  EXPECT_EQ(c.r, 0);
  EXPECT_EQ(c.c, 3);
  // Undoing a symmetry must restore all 256 patterns, which also proves that no two patterns are
  // moved to the same one.
  for (HqxSym s : hqx_all_syms)
    for (unsigned p = 0; p < 256; ++p) EXPECT_EQ(hqx_sym_pattern(hqx_sym_inverse(s), hqx_sym_pattern(s, p)), p);
}

TEST(HqxRules, EveryTableHas157RuleSetsAndIsSymmetric) {
  EXPECT_EQ(distinct_sets(hq2x_rules), 157);
  EXPECT_EQ(distinct_sets(hq3x_rules), 157);
  EXPECT_EQ(distinct_sets(hq4x_rules), 157);
  expect_symmetric(hq2x_rules);
  expect_symmetric(hq3x_rules);
  expect_symmetric(hq4x_rules);
}

TEST(HqxRules, PairTestsOnlyBetweenDifferingNeighbours) {
  expect_rows_test_marked_columns(hq2x_corner_rows);
  expect_rows_test_marked_columns(hq3x_corner_rows);
  expect_rows_test_marked_columns(hq3x_edge_rows);
  expect_tests_on_marked_columns(hq2x_rules);
  expect_tests_on_marked_columns(hq3x_rules);
  expect_tests_on_marked_columns(hq4x_rules);
}

TEST(HqxRules, NumberOfPairTests) {
  // These add up to 256, one count for each pattern.
  const std::vector<int> per_pattern = {112, 88, 46, 4, 6};
  EXPECT_EQ(test_counts(hq2x_rules, false), per_pattern);
  EXPECT_EQ(test_counts(hq3x_rules, false), per_pattern);
  // Counted over rule sets instead of patterns, so the sum is 157, the number of distinct sets.
  EXPECT_EQ(test_counts(hq4x_rules, true), (std::vector<int>{49, 56, 42, 4, 6}));
  std::vector<unsigned> four2, four3;
  for (unsigned p = 0; p < 256; ++p) {
    if (std::popcount(hq2x_rules.set[p].tests_used()) == 4) four2.push_back(p);
    if (std::popcount(hq3x_rules.set[p].tests_used()) == 4) four3.push_back(p);
  }
  // Each of these contains 90 = 2 + 8 + 16 + 64, the bits of w2, w4, w6 and w8: four tests need
  // all four orthogonal neighbours to differ from the centre.
  EXPECT_EQ(four2, (std::vector<unsigned>{90, 91, 94, 122, 218, 255}));
  EXPECT_EQ(four3, four2);
  // In hq4x a pair test decides 1, 3, 4 or 6 cells.
  for (const auto& s : hq4x_rules.set)
    for (int t = 0; t < 4; ++t) {
      // Zero is allowed because a rule set need not use each of the four tests.
      int cells = 0;
      for (const HqxRule& r : s.cell) cells += r.test == t;
      EXPECT_TRUE(cells == 0 || cells == 1 || cells == 3 || cells == 4 || cells == 6) << cells;
    }
}

TEST(HqxRules, OnlyTheStatedWeightSetsOccur) {
  EXPECT_EQ(signatures(hq2x_rules),
            (std::set<std::string>{"1/1", "3:1/4", "2:1:1/4", "6:1:1/8", "5:2:1/8", "2:3:3/8", "14:1:1/16"}));
  EXPECT_EQ(signatures(hq3x_rules),
            (std::set<std::string>{"1/1", "3:1/4", "2:1:1/4", "1:3/4", "0:1:1/2", "7:1/8", "2:7:7/16"}));
  EXPECT_EQ(signatures(hq4x_rules), (std::set<std::string>{"1/1", "7:1/8", "3:1/4", "1:3/4", "5:3/8",
                                                           "0:5:3/8", "1:1/2", "0:1:1/2", "2:1:1/4", "1:2:1/4",
                                                           "5:2:1/8", "6:1:1/8"}));
  // Shared by the calls below and cleared between them, so that each expectation sees the tests of
  // one cell only.
  std::set<int> tests;
  EXPECT_EQ(cell_values(hq2x_rules, 0, &tests).size(), 12u);
  EXPECT_EQ(tests, (std::set<int>{0, 1, 2}));
  tests.clear();
  EXPECT_EQ(cell_values(hq3x_rules, 0, &tests).size(), 7u);
  EXPECT_EQ(tests, (std::set<int>{0, 1, 2}));
  tests.clear();
  EXPECT_EQ(cell_values(hq3x_rules, 1, &tests).size(), 4u);
  EXPECT_EQ(tests, (std::set<int>{0, 1}));
  // Cell 4 is the middle of the 3 x 3 block; it copies the centre pixel whatever the pattern.
  for (const auto& s : hq3x_rules.set) EXPECT_TRUE(s.cell[4] == (HqxRule{hqx_no_test, hqx_copy_centre(), {}}));
}

// The representatives and their images name every pattern exactly once, and each image's patterns
// are the representative's patterns moved by its symmetry.
TEST(HqxRules, Hq4xClassesCoverEveryPatternOnce) {
  std::vector<int> uses(256, 0);
  // Reads a comma-separated list of at least one number and counts each use, so a repeated number
  // shows up in `uses` even though the returned set hides it.
  auto read = [&](HqxReader& rd) {
    std::set<unsigned> out;
    do {
      const int p = rd.number();
      ++uses[p];
      out.insert(static_cast<unsigned>(p));
    } while (rd.eat(","));
    return out;
  };
  for (const Hq4xClass& cls : hq4x_classes) {
    HqxReader pats{cls.patterns};
    const std::set<unsigned> rep = read(pats);
    HqxReader img{cls.images};
    // Each image is a symmetry label, a colon and its pattern list, with semicolons between images
    // but none required after the last. An empty string leaves the representative as the whole
    // class.
    while (!img.at_end()) {
      const HqxSym s = hqx_read_sym_label(img);
      img.expect(":");
      const std::set<unsigned> got = read(img);
      std::set<unsigned> want;
      for (unsigned p : rep) want.insert(hqx_sym_pattern(s, p));
      EXPECT_EQ(got, want) << cls.patterns;
      if (!img.at_end()) img.expect(";");
    }
  }
  // Exactly 1 catches both a pattern that was left out and one listed twice, within a class or
  // across classes.
  for (int p = 0; p < 256; ++p) EXPECT_EQ(uses[p], 1) << "pattern " << p;
  EXPECT_EQ(std::size(hq4x_classes), 32u);
}

TEST(HqxRules, Hq4xSharedRuleSets) {
  const auto& t = hq4x_rules;
  // 7 is w1, w2 and w3; adding 32 (w7), 128 (w9) or both changes nothing, so the far corners do
  // not matter here.
  for (unsigned p : {39u, 135u, 167u}) EXPECT_TRUE(t.set[p] == t.set[7]);
  // The same for the left column: 41 is w1, w4 and w7, and the corners w3 (4) and w9 (128) do not
  // matter.
  for (unsigned p : {45u, 169u, 173u}) EXPECT_TRUE(t.set[p] == t.set[41]);
  EXPECT_FALSE(t.set[7] == t.set[41]);
  // 26 is w2, w4 and w6. Adding both w1 and w3 (31) keeps the rules, while adding just one of them
  // (27 or 30) changes them.
  EXPECT_TRUE(t.set[26] == t.set[31]);
  EXPECT_FALSE(t.set[27] == t.set[26]);
  EXPECT_FALSE(t.set[30] == t.set[26]);
  EXPECT_FALSE(t.set[27] == t.set[30]);
  // These are all 15 non-empty combinations of the corner bits 1, 4, 32 and 128: differing corners
  // alone leave the pattern-0 rules in force.
  for (unsigned p : {1u, 4u, 5u, 32u, 33u, 36u, 37u, 128u, 129u, 132u, 133u, 160u, 161u, 164u, 165u})
    EXPECT_TRUE(t.set[p] == t.set[0]);
}

}  // namespace
