// The synthesis window of the MP3 command. The source of truth is the standard's 512-coefficient
// window of MPEG-1 audio synthesis, every coefficient of which is an integer multiple of 2^-16; the
// command's 16-bit table is derived from it once, so that what lies in the source can be compared
// with the standard line by line.
#include "plugins/rsp/audio_state.h"

namespace orvo_rsp {

namespace {

// D[i] * 65536 for i = 0..256. The other half follows from the window's symmetry:
// D[512 - i] = -D[i], except D[512 - i] = D[i] for i = 64, 128 and 192.
// clang-format off
constexpr int32_t HALF_WINDOW[257] = {  // eight a line, the comment gives the first i
         0,     -1,     -1,     -1,     -1,     -1,     -1,     -2,  // 0
        -2,     -2,     -2,     -3,     -3,     -4,     -4,     -5,  // 8
        -5,     -6,     -7,     -7,     -8,     -9,    -10,    -11,  // 16
       -13,    -14,    -16,    -17,    -19,    -21,    -24,    -26,  // 24
       -29,    -31,    -35,    -38,    -41,    -45,    -49,    -53,  // 32
       -58,    -63,    -68,    -73,    -79,    -85,    -91,    -97,  // 40
      -104,   -111,   -117,   -125,   -132,   -139,   -147,   -154,  // 48
      -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,  // 56
       213,    218,    222,    225,    227,    228,    228,    227,  // 64
       224,    221,    215,    208,    200,    189,    177,    163,  // 72
       146,    127,    106,     83,     57,     29,     -2,    -36,  // 80
       -72,   -111,   -153,   -197,   -244,   -294,   -347,   -401,  // 88
      -459,   -519,   -581,   -645,   -711,   -779,   -848,   -919,  // 96
      -991,  -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,  // 104
     -1567,  -1634,  -1698,  -1759,  -1817,  -1870,  -1919,  -1962,  // 112
     -2001,  -2032,  -2057,  -2075,  -2085,  -2087,  -2080,  -2063,  // 120
      2037,   2000,   1952,   1893,   1822,   1739,   1644,   1535,  // 128
      1414,   1280,   1131,    970,    794,    605,    402,    185,  // 136
       -45,   -288,   -545,   -814,  -1095,  -1388,  -1692,  -2006,  // 144
     -2330,  -2663,  -3004,  -3351,  -3705,  -4063,  -4425,  -4788,  // 152
     -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,  // 160
     -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  // 168
     -9727,  -9838,  -9916,  -9959,  -9966,  -9935,  -9863,  -9750,  // 176
     -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  // 184
      6574,   5959,   5288,   4561,   3776,   2935,   2037,   1082,  // 192
        70,   -998,  -2122,  -3300,  -4533,  -5818,  -7154,  -8540,  // 200
     -9975, -11455, -12980, -14548, -16155, -17799, -19478, -21189,  // 208
    -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,  // 216
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137,  // 224
    -51853, -53534, -55178, -56778, -58333, -59838, -61289, -62684,  // 232
    -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420,  // 240
    -72169, -72835, -73415, -73908, -74313, -74630, -74856, -74992,  // 248
     75038,  // 256
};
// clang-format on

constexpr int32_t standard(int i) {
  if (i <= 256) return HALF_WINDOW[i];
  const int mirror = 512 - i;
  return mirror % 64 == 0 ? HALF_WINDOW[mirror] : -HALF_WINDOW[mirror];
}

// D[i] scaled so that D[256] becomes 32767, rounded half away from zero (exactly, in integers).
constexpr int16_t scaled(int i) {
  const int64_t num = int64_t(standard(i)) * 32767, den = HALF_WINDOW[256];
  const int64_t q = (2 * (num < 0 ? -num : num) + den) / (2 * den);
  return int16_t(num < 0 ? -q : q);
}

struct Window {
  int16_t w[MP3_WINDOW_ENTRIES];
};

// Row r holds d(r + 32a) for the ages a = 0..15 and again, so that the 16 values starting at entry
// 16 - p/2 line up with the FIFO cells as position p leaves them (cell x holds age (x - p/2) mod 16).
// Row 32 reaches d(512), which the symmetry makes -d(0) = 0.
constexpr Window make_window() {
  Window t{};
  for (int r = 0; r < MP3_WINDOW_ROWS; ++r)
    for (int k = 0; k < 32; ++k) {
      const int i = r + 32 * (k & 15);
      t.w[32 * r + k] = i < 512 ? scaled(i) : 0;
    }
  return t;
}

constexpr Window WINDOW = make_window();
static_assert(WINDOW.w[8] == 32767 && WINDOW.w[7] == -16370, "the window's peak is D[256]");

}  // namespace

int32_t mp3_standard_window(int i) {
  return standard(i);
}

const int16_t* mp3_window() {
  return WINDOW.w;
}

}  // namespace orvo_rsp
