#pragma once
// The capture's audio resampler: 16-bit stereo PCM as the RDRAM image holds it (the game's right
// channel first in each sample frame) to interleaved left-first 16-bit stereo at another rate, with
// speexdsp at quality 6.
//
// Threads: one resampler, its work buffers and its output are process-wide state, so one resampling
// capture at a time (the capture manager's lock serialises every caller). The output a call hands out
// stays valid until the next call.
#include <cstdint>

// The output length in bytes that `length` input bytes of width `bits` give from `input_rate` to
// `output_rate`: the length (first doubled for 8 bits, quadrupled for 4) divided by input rate ÷ output
// rate, truncated. -1 for any other width, a rate that is not positive or a result beyond an int.
int rsmp_get_resample_len(int output_rate, int input_rate, int bits, int length);

// Resamples `length` bytes (length ÷ 4 sample frames; a trailing partial frame is ignored) from
// `input_rate` to `output_rate`, exchanging the two values of every frame so the second stored one
// becomes the left channel. Every input frame is consumed: the output grows as far as it must.
// Equal rates copy the exchanged frames unfiltered. Sets `out` to the output and returns its length in
// bytes (a multiple of 4), or -1 for a width other than 16 (logged) or a rate that is not positive.
int rsmp_resample(const uint8_t** out, int output_rate, const uint8_t* input, int input_rate, int bits,
                  int length);

// Forgets the filter's history, so a new capture does not begin with the end of the last one.
void rsmp_reset();

// The frames still held in the filter's history, pushed out by silence: sets `out` and returns the
// length in bytes (0 when nothing is held, as after equal rates or before any resampling).
int rsmp_drain(const uint8_t** out);
