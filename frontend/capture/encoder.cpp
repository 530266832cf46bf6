/*
 * Maps the sound's lead to a write count; exactly 3.0 frames either way still writes once.
 */
#include "frontend/capture/encoder.h"

int Encoder::sync_write_count(double difference, int32_t synchronization_mode) {
  if (synchronization_mode == 0 || synchronization_mode == 2) return 1;
  if (difference < -3.0) return 0;
  return difference > 3.0 ? 2 : 1;
}
