#include "frontend/views/seeker.h"

#include <fmt/format.h>

#include <cmath>

namespace Seeker {

std::string format_time_remaining(double seconds) {
  const auto s = static_cast<int32_t>(std::lround(seconds));
  const int32_t minutes = (s / 60) % 60;
  const int32_t secs = s - (s / 60) * 60;
  const int32_t hours = s / 3600;
  std::string text = "Estimated time remaining: ";
  if (s >= 3600) text += fmt::format("{} hour{} ", hours, s < 7200 ? "" : "s");
  if (s >= 3600 || minutes >= 1) text += fmt::format("{} minute{} ", minutes, minutes == 1 ? "" : "s");
  text += fmt::format("{} second{}", secs, secs == 1 ? "" : "s");
  return text;
}

std::optional<Progress> progress(const CoreVCRSeekInfo& info, uint64_t elapsed_ms) {
  // A seek towards its own start (or the -1 of a seek that ended meanwhile) has no way to go: the
  // fraction would be 0 / 0.
  if (info.seek_target_sample <= info.seek_start_sample) return std::nullopt;
  const auto current = static_cast<float>(static_cast<uint64_t>(info.current_sample));
  const auto start = static_cast<float>(static_cast<uint64_t>(info.seek_start_sample));
  const auto target = static_cast<float>(static_cast<uint64_t>(info.seek_target_sample));
  // Far into a long movie two samples can be one float apart or none.
  if (!(target - start > 0)) return std::nullopt;
  const float p = (current - start) / (target - start);
  Progress out;
  out.status = fmt::format("Seeked {:.2f}%", static_cast<double>(p) * 100);
  if (p > 0) {
    const double elapsed = static_cast<double>(elapsed_ms) / 1000.0;
    const double remaining = (1 - static_cast<double>(p)) * elapsed / p;
    out.estimate = format_time_remaining(remaining);
  }
  return out;
}

}  // namespace Seeker
