#include "frontend/capture/resampler.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include <speex/speex_resampler.h>

#include "frontend/loggers.h"

namespace {

constexpr int k_quality = 6;
constexpr size_t k_initial_bytes = 352800;  // 2 s of 44100 Hz 16-bit stereo

struct Resampler {
  SpeexResamplerState* state = nullptr;
  std::vector<int16_t> work = std::vector<int16_t>(k_initial_bytes / 2);  // the exchanged input
  std::vector<int16_t> output = std::vector<int16_t>(k_initial_bytes / 2);
  // Whether the filter has taken input since it was created or reset (so a drain has something to
  // push out).
  bool holds_history = false;

  ~Resampler() {
    if (state) speex_resampler_destroy(state);
  }
};

// A filter without history. Skipping its leading zeros lines its output up with its input, so the
// output of a capture neither starts late nor, once drained, runs longer than its input.
void make_fresh(Resampler& r) {
  speex_resampler_reset_mem(r.state);
  speex_resampler_skip_zeros(r.state);
  r.holds_history = false;
}

Resampler& resampler() {
  static Resampler r;
  return r;
}

// Runs `frames` interleaved frames of `in` through the filter into r.output from its start, growing it
// until the whole input is consumed. The output length in frames.
size_t process(Resampler& r, const int16_t* in, size_t frames, int output_rate, int input_rate) {
  // What the ratio predicts, and room for the filter's rounding.
  const size_t expected =
      static_cast<size_t>(static_cast<double>(frames) * output_rate / input_rate) + 64;
  if (r.output.size() < expected * 2) r.output.resize(expected * 2);
  size_t in_done = 0, out_done = 0;
  while (in_done < frames) {
    if (out_done == r.output.size() / 2) r.output.resize(r.output.size() * 2);
    spx_uint32_t in_len = static_cast<spx_uint32_t>(frames - in_done);
    spx_uint32_t out_len = static_cast<spx_uint32_t>(r.output.size() / 2 - out_done);
    speex_resampler_process_interleaved_int(r.state, in + in_done * 2, &in_len, r.output.data() + out_done * 2,
                                            &out_len);
    in_done += in_len;
    out_done += out_len;
    // No progress with room left would loop forever; it cannot happen with a valid state.
    if (in_len == 0 && out_len == 0 && out_done < r.output.size() / 2) break;
  }
  r.holds_history = true;
  return out_done;
}

int bytes_of(size_t frames) {
  return frames * 4 > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(frames * 4);
}

}  // namespace

int rsmp_get_resample_len(int output_rate, int input_rate, int bits, int length) {
  if (output_rate <= 0 || input_rate <= 0) return -1;
  double len = length;
  if (bits == 4 || bits == 8)
    len *= 16.0 / bits;
  else if (bits != 16)
    return -1;
  const double result = len / (static_cast<double>(input_rate) / output_rate);
  if (!std::isfinite(result) || result > INT_MAX || result < INT_MIN) return -1;
  return static_cast<int>(result);
}

int rsmp_resample(const uint8_t** out, int output_rate, const uint8_t* input, int input_rate, int bits,
                  int length) {
  if (bits != 16) {
    Loggers::view_or_default()->error("rsmp_resample bitrate is {} bits when it should be {} bits", bits, 16);
    return -1;
  }
  if (output_rate <= 0 || input_rate <= 0) return -1;
  Resampler& r = resampler();
  const size_t frames = length > 0 ? static_cast<size_t>(length) / 4 : 0;
  if (r.work.size() < frames * 2) r.work.resize(frames * 2);
  // The RDRAM image holds the game's right channel first: the stream wants left first.
  for (size_t i = 0; i < frames; ++i) {
    std::memcpy(&r.work[i * 2], input + i * 4 + 2, 2);
    std::memcpy(&r.work[i * 2 + 1], input + i * 4, 2);
  }

  if (input_rate == output_rate) {
    *out = reinterpret_cast<const uint8_t*>(r.work.data());
    return bytes_of(frames);
  }

  if (!r.state) {
    int error = 0;
    r.state = speex_resampler_init(2, static_cast<spx_uint32_t>(input_rate), static_cast<spx_uint32_t>(output_rate),
                                   k_quality, &error);
    if (!r.state) {
      Loggers::view_or_default()->error("rsmp_resample could not create the resampler ({})", error);
      return -1;
    }
    make_fresh(r);
  } else {
    spx_uint32_t in_rate = 0, out_rate = 0;
    speex_resampler_get_rate(r.state, &in_rate, &out_rate);
    if (in_rate != static_cast<spx_uint32_t>(input_rate) || out_rate != static_cast<spx_uint32_t>(output_rate))
      speex_resampler_set_rate(r.state, static_cast<spx_uint32_t>(input_rate),
                               static_cast<spx_uint32_t>(output_rate));
  }
  const size_t produced = process(r, r.work.data(), frames, output_rate, input_rate);
  *out = reinterpret_cast<const uint8_t*>(r.output.data());
  return bytes_of(produced);
}

void rsmp_reset() {
  Resampler& r = resampler();
  if (r.state) make_fresh(r);
}

int rsmp_drain(const uint8_t** out) {
  Resampler& r = resampler();
  *out = reinterpret_cast<const uint8_t*>(r.output.data());
  if (!r.state || !r.holds_history) return 0;
  const int latency = speex_resampler_get_input_latency(r.state);
  if (latency <= 0) return 0;
  spx_uint32_t in_rate = 0, out_rate = 0;
  speex_resampler_get_rate(r.state, &in_rate, &out_rate);
  const std::vector<int16_t> silence(static_cast<size_t>(latency) * 2, 0);
  const size_t produced = process(r, silence.data(), static_cast<size_t>(latency), static_cast<int>(out_rate),
                                  static_cast<int>(in_rate));
  make_fresh(r);
  *out = reinterpret_cast<const uint8_t*>(r.output.data());
  return bytes_of(produced);
}
