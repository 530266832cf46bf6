#pragma once
// The AVI capture's audio on its way to the file: the runs the game gives, buffered at their own rate
// and resampled to 44100 Hz in batches (whenever the buffered bytes predict an output that is a
// positive multiple of 8 bytes, and before the buffer would pass 0.8 s of output), handed to a writer.
// It also counts the sound received, in video frames, for the synchronisation rule.
//
// Threads: one encoder's, under the capture manager's lock; the resampler it uses is process-wide.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class AviAudioBuffer {
 public:
  static constexpr int k_output_rate = 44100;
  // 0.8 s of 44100 Hz 16-bit stereo.
  static constexpr size_t k_limit = 141120;

  // Writes resampled bytes (left first, 44100 Hz, a multiple of 4); false on failure.
  using Writer = std::function<bool(const uint8_t* bytes, size_t length)>;

  // Empties the buffer and the counts for a capture at `fps` with sound at `arate` Hz, and forgets the
  // resampler's history.
  void reset(int fps, int arate);

  // Buffers a run of `length` bytes of width `bit_width` (as the RDRAM image holds them) and writes
  // what is due. A width other than 16 is counted but dropped, logged once. False when a write failed;
  // what it was to write then stays buffered.
  bool append(const uint8_t* bytes, size_t length, uint8_t bit_width, const Writer& write);

  // At the end of a capture: writes everything still buffered, whatever its length, and the sound
  // still held in the resampler's filter. False when a write failed.
  bool flush(const Writer& write);

  size_t buffered() const { return m_count; }
  uint64_t frames_received() const { return m_frames_received; }
  // The sound received, counted in video frames: fps × frames received ÷ arate.
  double position() const { return m_position; }

 private:
  bool write_buffered(const Writer& write);

  std::vector<uint8_t> m_buffer = std::vector<uint8_t>(k_limit);
  size_t m_count = 0;
  int m_fps = 0;
  int m_arate = 0;
  uint64_t m_frames_received = 0;
  double m_position = 0;
  bool m_warned_width = false;
};
