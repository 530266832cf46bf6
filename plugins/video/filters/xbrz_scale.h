#pragma once
// xBRZ texture scaler: enlarges an image of 32-bit texel words by 2 to 6 and softens the edges it
// finds between neighbouring texels. Stateless but for one lookup table of colour distances, which
// is built at the first distance any pass needs and kept for the whole process.
#include <cstdint>

// Tuning record, read only. Distances and the tolerance are in channel steps (black to white is 255).
struct XbrzConfig {
  double luminance_weight = 1.0;              // luma weight of the direct distance (argb_unbuffered)
  double equal_colour_tolerance = 30.0;       // colours nearer than this count as equal
  double dominant_direction_threshold = 3.6;  // ratio at which a corner's gradient is dominant
  double steep_direction_threshold = 2.2;     // ratio at which an edge is shallow or steep
  double test_attribute = 0.0;                // read by nothing
};

// Selects the colour distance and the blend of a pass.
enum class XbrzColourFormat : int32_t {
  rgb = 0,              // table distance, alpha ignored; blends clear bits 24-31
  argb = 1,             // table distance weighted by alpha; alpha-aware blends
  argb_unbuffered = 2,  // distance computed on the spot with luminance_weight; alpha-aware blends
};

enum class XbrzStatus : int32_t {
  ok = 0,             // every pixel of the requested target rows was written
  rejected = 1,       // an argument was unusable; the target is untouched
  out_of_memory = 2,  // the distance table could not be built; the target rows are partly written
                      // and must not be used (upload the unfiltered image); a later call retries
};

// Scales rows [y_first, y_last) of the source (clamped to the image) into the matching target rows
// y_first * factor .. y_last * factor - 1 and writes nothing else. The target holds
// (factor * width) x (factor * height) words; rows are contiguous in both images. Calls over
// disjoint row ranges of one image may run on different threads and together equal one call over
// all rows. Rejects (returns without effect) a non-positive size, a factor outside 2..6, a null
// pointer, a target of more than 2^31 - 1 pixels and an unknown colour format.
XbrzStatus texfilter_xbrz_scale(uint64_t factor, const uint32_t* src, uint32_t* trg, int32_t src_width,
                                int32_t src_height, XbrzColourFormat colour_format, const XbrzConfig& config,
                                int32_t y_first, int32_t y_last);

// The size checks of texfilter_xbrz_scale alone: true when a factor x width x height target fits.
bool xbrz_target_fits(uint64_t factor, int32_t src_width, int32_t src_height);

// Colour distances of the three formats. The two table distances are not symmetric in their
// arguments (an even channel difference is read one step low). Both may throw std::bad_alloc when
// the table cannot be built.
double xbrz_distance_rgb(uint32_t pixel1, uint32_t pixel2);
double xbrz_distance_argb(uint32_t pixel1, uint32_t pixel2);
double xbrz_distance_ycbcr(uint32_t pixel1, uint32_t pixel2, double luminance_weight);

// True once the distance table has been built in this process.
bool xbrz_distance_table_built();
