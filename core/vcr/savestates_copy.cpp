#include "core/vcr/savestates_copy.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Streaming stores spare the read of every destination line before it is written and keep the
// emulation's own working set in the caches.
void copy_streaming(uint8_t* to, const uint8_t* from, size_t n) {
  if (n == 0) return;  // an empty block may come with no storage at all
#if defined(__SSE2__)
  const size_t head = std::min(n, (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15);
  std::memcpy(to, from, head);
  size_t i = head;
  for (; i + 64 <= n; i += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
  }
  // Streaming stores are not ordered with later ones: the bytes are visible before the copy is
  // reported done (to the other thread, or to whoever the image is handed to).
  _mm_sfence();
  std::memcpy(to + i, from + i, n - i);
#else
  std::memcpy(to, from, n);
#endif
}

void spin_pause() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// Blocks below this are copied alone: waking the helper costs more than it saves.
constexpr size_t SHARED_MIN = 512 * 1024;
// The unit both threads take in turn: small, so that a helper the system stops in the middle of one
// holds the emulation back for at most one chunk once it runs again.
constexpr size_t CHUNK = 256 * 1024;
constexpr uint64_t CHUNKS_MAX = 0xFFFF;

// The claim word of a copy: its generation (bits 32-63), its number of chunks (16-31) and the next
// chunk to take (0-15). A helper that wakes late finds another generation or no chunk left and takes
// nothing, so it never touches a copy that has ended.
constexpr uint64_t claim_word(uint32_t generation, uint64_t chunks) { return uint64_t(generation) << 32 | chunks << 16; }

class Helper {
 public:
  ~Helper() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // False when the copy is better made alone (nothing was copied).
  bool copy(uint8_t* to, const uint8_t* from, size_t n) {
    const uint64_t chunks = (n + CHUNK - 1) / CHUNK;
    if (chunks < 2 || chunks > CHUNKS_MAX) return false;
    // A second thread saving at once (tests and benches run saves outside the emulation) copies alone.
    std::unique_lock busy(busy_, std::try_to_lock);
    if (!busy.owns_lock()) return false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    // Read by the helper only after it has claimed a chunk of this generation, which the release
    // below publishes; rewritten only once every chunk of the last copy is done.
    to_ = to, from_ = from, size_ = n;
    done_.store(0, std::memory_order_relaxed);
    const uint32_t generation = ++generation_;
    claims_.store(claim_word(generation, chunks), std::memory_order_release);
    {
      std::lock_guard lock(mutex_);
      wanted_ = generation;
    }
    wake_.notify_one();
    take_chunks(generation);
    // The helper's chunks in flight: a short spin, then the processor for other threads.
    for (uint32_t spins = 0; done_.load(std::memory_order_acquire) < chunks; ++spins) {
      if (spins < 2048) {
        spin_pause();
      } else {
        std::this_thread::yield();
      }
    }
    return true;
  }

 private:
  // Copies chunks of `generation` until none is left.
  void take_chunks(uint32_t generation) {
    uint64_t word = claims_.load(std::memory_order_acquire);
    for (;;) {
      if (word >> 32 != generation) return;
      const uint64_t chunks = word >> 16 & CHUNKS_MAX, next = word & CHUNKS_MAX;
      if (next >= chunks) return;
      if (!claims_.compare_exchange_weak(word, word + 1, std::memory_order_acquire)) continue;
      const size_t at = size_t(next) * CHUNK;
      copy_streaming(to_ + at, from_ + at, std::min(CHUNK, size_ - at));
      done_.fetch_add(1, std::memory_order_release);
      word = claims_.load(std::memory_order_acquire);
    }
  }

  void run() {
    uint32_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || wanted_ != seen; });
      if (stopping_) return;
      seen = wanted_;
      lock.unlock();
      take_chunks(seen);
      lock.lock();
    }
  }

  std::mutex busy_;
  std::mutex mutex_;
  std::condition_variable wake_;
  uint32_t wanted_ = 0;  // under mutex_
  bool stopping_ = false;  // under mutex_
  std::thread thread_;
  std::atomic<uint64_t> claims_{0};
  std::atomic<uint64_t> done_{0};
  uint32_t generation_ = 0;  // under busy_
  uint8_t* to_ = nullptr;
  const uint8_t* from_ = nullptr;
  size_t size_ = 0;
};

// A helper is worth its thread only where another core is likely free.
bool helper_wanted() {
  static const bool wanted = std::thread::hardware_concurrency() >= 4;
  return wanted;
}

Helper helper;

}  // namespace

void st_copy_image_block(uint8_t* to, const uint8_t* from, size_t n) {
  if (n >= SHARED_MIN && helper_wanted() && helper.copy(to, from, n)) return;
  copy_streaming(to, from, n);
}
