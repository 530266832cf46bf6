// Warp modify: the recording's input buffer is replaced by an edited one, and when the first changed
// sample lies in the past the emulation goes back to the closest seek savestate before it and replays
// the new inputs up to where the user was (a seek with the warp-modify rules, vcr_seek.cpp).
#include "core/core_state.h"
#include "core/run_control.h"
#include "core/vcr/vcr_seek.h"

namespace {

using Lock = std::unique_lock<std::mutex>;

CoreCallbacks& cb() {
  return g_core->callbacks;
}

// The first sample at which the buffers differ; for buffers of different lengths whose common part
// agrees, the last sample both share. UINT64_MAX when they are identical.
uint64_t first_difference(const std::vector<CoreButtons>& a, const std::vector<CoreButtons>& b) {
  const size_t m = std::min(a.size(), b.size());
  for (size_t i = 0; i < m; ++i) {
    if (a[i].value != b[i].value) return i;
  }
  if (a.size() == b.size()) return UINT64_MAX;
  const int32_t shared = int32_t(m);
  return shared >= 2 ? uint64_t(shared - 1) : 0;
}

void take_inputs(const std::vector<CoreButtons>& inputs) {
  if (&inputs != &vcr.inputs) vcr.inputs = inputs;
  vcr_inputs_replaced();
  vcr_set_length(uint32_t(vcr.inputs.size()));
}

}  // namespace

CoreResult vcr_begin_warp_modify(const std::vector<CoreButtons>& inputs) {
  Lock lock(vcr_mutex);
  if (vcr.warp_modify_active) return CoreResult::vcr_warp_modify_already_running;
  if (vcr_task() != CoreVCRTask::task_recording) return CoreResult::vcr_warp_modify_needs_recording_task;
  if (inputs.empty()) return CoreResult::vcr_warp_modify_empty_input_buffer;

  const uint64_t difference = first_difference(vcr.inputs, inputs);
  vcr.warp_modify_first_difference = difference;
  if (difference == UINT64_MAX) {
    core_log_info("[VCR] Warp modify inputs are identical to current input buffer, doing nothing...");
    lock.unlock();
    cb().warp_modify_status_changed(false);
    return CoreResult::res_ok;
  }

  const int32_t current = vcr_sample();
  if (difference > uint64_t(int64_t(current))) {
    core_log_info(
        "[VCR] First different frame is in the future (current sample: {}, first differenece: {}), "
        "copying inputs with no seek...",
        current, difference);
    take_inputs(inputs);
    vcr.warp_modify_active = false;
    vcr_increment_rerecords();
    const uint64_t rr = movie_rerecords(vcr.header);
    lock.unlock();
    cb().warp_modify_status_changed(false);
    cb().rerecords_changed(rr);
    return CoreResult::res_ok;
  }

  const uint64_t n = std::min<uint64_t>(inputs.size(), uint64_t(int64_t(std::max(current, 0))));
  // Asked while the emulator runs (a script) with a sample before the current one really changed and
  // the buffer reaching the current sample, the request is taken as though the emulator had been paused
  // here: without a pause at its end the seek's target would be the current sample itself, a forward
  // seek that replays nothing while the edited samples go into the movie. (A buffer that only grows or
  // is cut short is replayed as before.)
  const bool paused = vr_get_paused() || vr_get_frame_advance();
  const bool changed = difference < std::min(vcr.inputs.size(), inputs.size()) &&
                       vcr.inputs[size_t(difference)].value != inputs[size_t(difference)].value;
  const bool pause_first = !paused && changed && n == uint64_t(int64_t(current));
  if (pause_first) core_log_info("[VCR] Warp modify while running: the replay ends paused at sample {}", n);
  const bool pause_at_end = paused || pause_first;
  // The buffer, the rerecord and the flag are in place before the seek's events release the lock: a
  // poll in that window must already replay the new inputs, and must not end the seek before the warp
  // modify is marked as running.
  const auto engaged = [&] {
    core_log_info("[VCR] Warp modify started at frame {}", vcr_sample());
    vcr_increment_rerecords();
    take_inputs(inputs);
    vcr.warp_modify_active = true;
  };
  const CoreResult r = vcr_begin_seek_impl(lock, std::to_string(n), pause_at_end, false, true, engaged);
  if (r != CoreResult::res_ok) return r;
  g_ctx.vr_resume_emu();
  // The seek may already have ended (and cleared the flag) while its events ran.
  const bool active = vcr.warp_modify_active;
  const uint64_t rr = movie_rerecords(vcr.header);
  lock.unlock();
  if (active) cb().warp_modify_status_changed(true);
  cb().rerecords_changed(rr);
  return CoreResult::res_ok;
}

bool vcr_get_warp_modify_status() {
  std::lock_guard lock(vcr_mutex);
  return vcr.warp_modify_active;
}

uint64_t vcr_get_warp_modify_first_difference_frame() {
  std::lock_guard lock(vcr_mutex);
  return vcr.warp_modify_first_difference;
}
