#pragma once
// The hq3x rule tables: the rows of the top-left corner cell and of the top edge cell. The other
// corners take the corner's rule through the mirror left-right (cell 2), the mirror top-bottom
// (cell 6) and the half turn (cell 8); the other edges take the edge's rule through the mirror in the
// diagonal through w1 and w9 (cell 3), the one through w3 and w7 (cell 5) and the mirror top-bottom
// (cell 7). The centre cell is always the pixel itself.
#include "plugins/video/filters/hqx_rules.h"

// Columns: w1 w2 w3 w4 w6 w7 w8 w9. The corner rows are grouped by the bits of w2 and w4, then by
// rule; the first edge row covers every pattern in which w2 is similar to the centre.
inline constexpr HqxRow hq3x_corner_rows[] = {
  {"-0-0----", "(2*w5 + w2 + w4)/4"},
  {"00-1----", "(3*w5 + w1)/4"},
  {"10-1--0-", "(3*w5 + w2)/4"},
  {"10-1---1", "(3*w5 + w2)/4"},
  {"10011---", "(3*w5 + w2)/4"},
  {"10-110--", "(3*w5 + w2)/4"},
  {"10-10-10", "if hqx_differ(w4, w8): (3*w5 + w2)/4, else: (2*w5 + w2 + w4)/4"},
  {"1011-110", "if hqx_differ(w4, w8): (3*w5 + w2)/4, else: (2*w5 + w2 + w4)/4"},
  {"01-0----", "(3*w5 + w1)/4"},
  {"11-00---", "(3*w5 + w4)/4"},
  {"11-0---1", "(3*w5 + w4)/4"},
  {"1100--1-", "(3*w5 + w4)/4"},
  {"11-0-01-", "(3*w5 + w4)/4"},
  {"11-01-00", "if hqx_differ(w2, w6): (3*w5 + w4)/4, else: (2*w5 + w2 + w4)/4"},
  {"111011-0", "if hqx_differ(w2, w6): (3*w5 + w4)/4, else: (2*w5 + w2 + w4)/4"},
  {"1101-0--", "if hqx_differ(w2, w4): w5, else: (2*w5 + 7*w2 + 7*w4)/16"},
  {"11-110--", "if hqx_differ(w2, w4): w5, else: (2*w5 + 7*w2 + 7*w4)/16"},
  {"1101--1-", "if hqx_differ(w2, w4): w5, else: (2*w5 + 7*w2 + 7*w4)/16"},
  {"11011--0", "if hqx_differ(w2, w4): w5, else: (2*w5 + 7*w2 + 7*w4)/16"},
  {"11-1-010", "if hqx_differ(w2, w4): w5, else: (2*w5 + 7*w2 + 7*w4)/16"},
  {"-1011000", "if hqx_differ(w2, w4): w5, else: (2*w5 + 7*w2 + 7*w4)/16"},
  {"-1010010", "if hqx_differ(w2, w4): w5, else: (2*w5 + 7*w2 + 7*w4)/16"},
  {"1111-1--", "if hqx_differ(w2, w4): w5, else: (2*w5 + w2 + w4)/4"},
  {"1111000-", "if hqx_differ(w2, w4): w5, else: (w2 + w4)/2"},
  {"1101010-", "if hqx_differ(w2, w4): w5, else: (w2 + w4)/2"},
  {"111100-1", "if hqx_differ(w2, w4): w5, else: (w2 + w4)/2"},
  {"1101-101", "if hqx_differ(w2, w4): w5, else: (w2 + w4)/2"},
  {"011111--", "(3*w5 + w1)/4"},
  {"0111-11-", "(3*w5 + w1)/4"},
  {"01111-00", "(3*w5 + w1)/4"},
  {"01111-11", "(3*w5 + w1)/4"},
  {"01-10110", "(3*w5 + w1)/4"},
  {"01-11111", "(3*w5 + w1)/4"},
  {"0111010-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + w2 + w4)/4"},
  {"0101110-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + w2 + w4)/4"},
  {"0111001-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + w2 + w4)/4"},
  {"0101101-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + w2 + w4)/4"},
  {"01011-10", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + w2 + w4)/4"},
  {"01010-11", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + w2 + w4)/4"},
  {"0111-010", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + w2 + w4)/4"},
  {"01-11001", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + w2 + w4)/4"},
  {"0111000-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (w2 + w4)/2"},
  {"0101010-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (w2 + w4)/2"},
  {"0101000-", "if hqx_differ(w2, w4): (3*w5 + w1)/4, else: (2*w5 + 7*w2 + 7*w4)/16"},
};

inline constexpr HqxRow hq3x_edge_rows[] = {
  {"-0------", "(3*w5 + w2)/4"},
  {"-1-00---", "w5"},
  {"-11-01--", "w5"},
  {"11-0---1", "w5"},
  {"01011---", "w5"},
  {"1100--1-", "w5"},
  {"011-0-1-", "w5"},
  {"010--11-", "w5"},
  {"111--1-1", "w5"},
  {"010---11", "w5"},
  {"11111-0-", "w5"},
  {"111110-0", "w5"},
  {"1101-0--", "if hqx_differ(w2, w4): w5, else: (7*w5 + w2)/8"},
  {"1101--1-", "if hqx_differ(w2, w4): w5, else: (7*w5 + w2)/8"},
  {"-101000-", "if hqx_differ(w2, w4): w5, else: (7*w5 + w2)/8"},
  {"11011--0", "if hqx_differ(w2, w4): w5, else: (7*w5 + w2)/8"},
  {"-10100-0", "if hqx_differ(w2, w4): w5, else: (7*w5 + w2)/8"},
  {"11-10010", "if hqx_differ(w2, w4): w5, else: (7*w5 + w2)/8"},
  {"11-11110", "if hqx_differ(w2, w4): w5, else: (7*w5 + w2)/8"},
  {"011-1-1-", "if hqx_differ(w2, w6): w5, else: (7*w5 + w2)/8"},
  {"011-1--0", "if hqx_differ(w2, w6): w5, else: (7*w5 + w2)/8"},
  {"011110--", "if hqx_differ(w2, w6): w5, else: (7*w5 + w2)/8"},
  {"01-010-0", "if hqx_differ(w2, w6): w5, else: (7*w5 + w2)/8"},
  {"01-01-00", "if hqx_differ(w2, w6): w5, else: (7*w5 + w2)/8"},
  {"-1101010", "if hqx_differ(w2, w6): w5, else: (7*w5 + w2)/8"},
  {"-1111011", "if hqx_differ(w2, w6): w5, else: (7*w5 + w2)/8"},
  {"-111000-", "if hqx_differ(w2, w4): w5, else: (w5 + 3*w2)/4"},
  {"111100-1", "if hqx_differ(w2, w4): w5, else: (w5 + 3*w2)/4"},
  {"11-01-00", "if hqx_differ(w2, w6): w5, else: (w5 + 3*w2)/4"},
  {"111011-0", "if hqx_differ(w2, w6): w5, else: (w5 + 3*w2)/4"},
  {"-101010-", "if hqx_differ(w2, w4): w5, else: (3*w5 + w2)/4"},
  {"1101-101", "if hqx_differ(w2, w4): w5, else: (3*w5 + w2)/4"},
  {"01-01-01", "if hqx_differ(w2, w6): w5, else: (3*w5 + w2)/4"},
  {"011-1101", "if hqx_differ(w2, w6): w5, else: (3*w5 + w2)/4"},
};

constexpr HqxTable<3> hqx_expand_hq3x() {
  constexpr auto corner = hqx_parse_rows(hq3x_corner_rows);
  constexpr auto edge = hqx_parse_rows(hq3x_edge_rows);
  HqxTable<3> t{};
  for (unsigned p = 0; p < 256; ++p) {
    HqxRule* c = t.set[p].cell;
    c[0] = hqx_carried_rule(corner, HqxSym::id, p);
    c[1] = hqx_carried_rule(edge, HqxSym::id, p);
    c[2] = hqx_carried_rule(corner, HqxSym::ml, p);
    c[3] = hqx_carried_rule(edge, HqxSym::md, p);
    c[4] = {hqx_no_test, hqx_copy_centre(), {}};
    c[5] = hqx_carried_rule(edge, HqxSym::ma, p);
    c[6] = hqx_carried_rule(corner, HqxSym::mt, p);
    c[7] = hqx_carried_rule(edge, HqxSym::mt, p);
    c[8] = hqx_carried_rule(corner, HqxSym::q2, p);
  }
  hqx_fill_canon(t);
  return t;
}

inline constexpr HqxTable<3> hq3x_rules = hqx_expand_hq3x();
