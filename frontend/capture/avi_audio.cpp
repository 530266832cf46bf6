#include "frontend/capture/avi_audio.h"

#include <algorithm>
#include <cstring>

#include "frontend/capture/resampler.h"
#include "frontend/loggers.h"

void AviAudioBuffer::reset(int fps, int arate) {
  m_count = 0;
  m_fps = fps;
  m_arate = arate;
  m_frames_received = 0;
  m_position = 0;
  m_warned_width = false;
  rsmp_reset();
}

bool AviAudioBuffer::write_buffered(const Writer& write) {
  const size_t frames_bytes = m_count / 4 * 4;
  if (frames_bytes == 0) return true;
  const uint8_t* out = nullptr;
  const int n = rsmp_resample(&out, k_output_rate, m_buffer.data(), m_arate, 16, static_cast<int>(frames_bytes));
  if (n <= 0) return true;
  if (!write(out, static_cast<size_t>(n))) return false;
  // A partial sample frame waits for the rest of it.
  std::memmove(m_buffer.data(), m_buffer.data() + frames_bytes, m_count - frames_bytes);
  m_count -= frames_bytes;
  return true;
}

bool AviAudioBuffer::append(const uint8_t* bytes, size_t length, uint8_t bit_width, const Writer& write) {
  if (length == 0) return true;
  m_frames_received += length / 4;
  m_position = static_cast<double>(m_fps) * static_cast<double>(m_frames_received) / static_cast<double>(m_arate);
  if (bit_width != 16) {
    // The console gives 16 bits; anything else cannot be resampled and would only fill the buffer.
    if (!m_warned_width)
      Loggers::view_or_default()->error("[AVIEncoder] Audio of {} bits is dropped; only 16 bits are captured.",
                                        bit_width);
    m_warned_width = true;
    return true;
  }
  while (length > 0) {
    // What is buffered goes first when the run would pass the limit, whatever its length.
    if (m_count > 0 && m_count + length > k_limit && !write_buffered(write)) return false;
    const size_t take = std::min(length, k_limit - m_count);
    if (take == 0) return false;  // the buffer is full of what could not be written
    std::memcpy(m_buffer.data() + m_count, bytes, take);
    m_count += take;
    bytes += take;
    length -= take;
  }
  const int predicted = rsmp_get_resample_len(k_output_rate, m_arate, 16, static_cast<int>(m_count));
  if (predicted < 1 || predicted % 8 != 0) return true;
  return write_buffered(write);
}

bool AviAudioBuffer::flush(const Writer& write) {
  if (!write_buffered(write)) return false;
  const uint8_t* out = nullptr;
  const int n = rsmp_drain(&out);
  return n <= 0 || write(out, static_cast<size_t>(n));
}
