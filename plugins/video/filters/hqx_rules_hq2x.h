/*
 * Works out at compile time how each of the four output cells of a doubled pixel is blended, for
 * all 256 patterns of similar and differing neighbours. In a pattern string 0 stands for a
 * neighbour similar to the centre w5, 1 for one that differs and a dash for either. The text rows
 * are parsed once, looked up for every pattern and cell, and kept as hq2x_rules. The weights of
 * each blend add up to its divisor, so a flat area keeps its colour; an edited row must preserve
 * that sum.
 */
#pragma once
// The hq2x rule table: the rows of the top-left cell, carried to the other three cells by the mirror
// left-right (cell 1), the mirror top-bottom (cell 2) and the half turn (cell 3).
#include "plugins/video/filters/hqx_rules.h"

// Columns: w1 w2 w3 w4 w6 w7 w8 w9. Grouped by the bits of w2 and w4, then by rule.
inline constexpr HqxRow hq2x_corner_rows[] = {
  {"-0-0----", "(2*w5 + w2 + w4)/4"},
  {"00-1----", "(2*w5 + w1 + w2)/4"},
  {"10011---", "(3*w5 + w2)/4"},
  {"10-110--", "(3*w5 + w2)/4"},
  {"10-1--0-", "(3*w5 + w2)/4"},
  {"10-1---1", "(3*w5 + w2)/4"},
  {"1011-110", "if hqx_differ(w4, w8): (3*w5 + w2)/4, else: (5*w5 + 2*w4 + w2)/8"},
  {"10-10-10", "if hqx_differ(w4, w8): (3*w5 + w2)/4, else: (5*w5 + 2*w4 + w2)/8"},
  {"01-0----", "(2*w5 + w1 + w4)/4"},
  {"1100--1-", "(3*w5 + w4)/4"},
  {"11-00---", "(3*w5 + w4)/4"},
  {"11-0-01-", "(3*w5 + w4)/4"},
  {"11-0---1", "(3*w5 + w4)/4"},
  {"111011-0", "if hqx_differ(w2, w6): (3*w5 + w4)/4, else: (5*w5 + 2*w2 + w4)/8"},
  {"11-01-00", "if hqx_differ(w2, w6): (3*w5 + w4)/4, else: (5*w5 + 2*w2 + w4)/8"},
  {"11011--0", "if hqx_differ(w2, w4): w5, else: (2*w5 + w2 + w4)/4"},
  {"1101-0--", "if hqx_differ(w2, w4): w5, else: (2*w5 + w2 + w4)/4"},
  {"1101--1-", "if hqx_differ(w2, w4): w5, else: (2*w5 + w2 + w4)/4"},
  {"11-110--", "if hqx_differ(w2, w4): w5, else: (2*w5 + w2 + w4)/4"},
  {"11-1-010", "if hqx_differ(w2, w4): w5, else: (2*w5 + w2 + w4)/4"},
  {"-1011000", "if hqx_differ(w2, w4): w5, else: (2*w5 + w2 + w4)/4"},
  {"-1010010", "if hqx_differ(w2, w4): w5, else: (2*w5 + w2 + w4)/4"},
  {"1111-1--", "if hqx_differ(w2, w4): w5, else: (14*w5 + w2 + w4)/16"},
  {"1111000-", "if hqx_differ(w2, w4): w5, else: (2*w5 + 3*w2 + 3*w4)/8"},
  {"111100-1", "if hqx_differ(w2, w4): w5, else: (2*w5 + 3*w2 + 3*w4)/8"},
  {"1101010-", "if hqx_differ(w2, w4): w5, else: (2*w5 + 3*w2 + 3*w4)/8"},
  {"1101-101", "if hqx_differ(w2, w4): w5, else: (2*w5 + 3*w2 + 3*w4)/8"},
  {"011111--", "(3*w5 + w1)/4"},
  {"01111-11", "(3*w5 + w1)/4"},
  {"01111-00", "(3*w5 + w1)/4"},
  {"0111-11-", "(3*w5 + w1)/4"},
  {"01-11111", "(3*w5 + w1)/4"},
  {"01-10110", "(3*w5 + w1)/4"},
  {"0111010-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (6*w5 + w2 + w4)/8"},
  {"0111001-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (6*w5 + w2 + w4)/8"},
  {"0111-010", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (6*w5 + w2 + w4)/8"},
  {"0101110-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (6*w5 + w2 + w4)/8"},
  {"0101101-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (6*w5 + w2 + w4)/8"},
  {"01011-10", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (6*w5 + w2 + w4)/8"},
  {"01010-11", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (6*w5 + w2 + w4)/8"},
  {"01-11001", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (6*w5 + w2 + w4)/8"},
  {"0111000-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + 3*w2 + 3*w4)/8"},
  {"0101010-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + 3*w2 + 3*w4)/8"},
  {"0101000-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + w2 + w4)/4"},
};

// With no differing neighbour the row -0-0---- applies: cell 0 gets (2*w5 + w2 + w4)/4, and cell
// 1, where the mirror swaps w4 and w6, gets (2*w5 + w2 + w6)/4.
constexpr HqxTable<2> hqx_expand_hq2x() {
  constexpr auto corner = hqx_parse_rows(hq2x_corner_rows);
  // Indexed by output cell, row by row from the top-left; hqx_block places its cells in the same
  // order.
  constexpr HqxSym from_corner[4] = {HqxSym::id, HqxSym::ml, HqxSym::mt, HqxSym::q2};
  HqxTable<2> t{};
  for (unsigned p = 0; p < 256; ++p)
    for (int cell = 0; cell < 4; ++cell) t.set[p].cell[cell] = hqx_carried_rule(corner, from_corner[cell], p);
  // Has to follow the loop, because patterns can share a function only once their rule sets are
  // complete.
  hqx_fill_canon(t);
  return t;
}

inline constexpr HqxTable<2> hq2x_rules = hqx_expand_hq2x();
