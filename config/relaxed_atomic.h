#pragma once
// A scalar that one thread may write while another reads it, without a data race, and that still
// copies and compares like a plain value.
#include <atomic>
#include <type_traits>

// Every access is a relaxed atomic load or store: a setting changed on the GUI thread (or by capture on
// a worker) becomes visible to the emulation thread at its next read, and no ordering with other
// memory is implied. Reads convert implicitly, so `if (cfg.core.is_frame_skip_enabled)` and
// `int speed = cfg.core.fps_modifier;` read naturally. Copies and comparisons read the value once.
template <class T>
class RelaxedAtomic {
  static_assert(std::is_arithmetic_v<T>);
  static_assert(std::atomic<T>::is_always_lock_free, "must stay a plain aligned word");

 public:
  constexpr RelaxedAtomic() noexcept : v_(T{}) {}
  constexpr RelaxedAtomic(T v) noexcept : v_(v) {}
  RelaxedAtomic(const RelaxedAtomic& o) noexcept : v_(o.load()) {}
  RelaxedAtomic& operator=(const RelaxedAtomic& o) noexcept {
    store(o.load());
    return *this;
  }
  RelaxedAtomic& operator=(T v) noexcept {
    store(v);
    return *this;
  }

  T load() const noexcept { return v_.load(std::memory_order_relaxed); }
  void store(T v) noexcept { v_.store(v, std::memory_order_relaxed); }
  operator T() const noexcept { return load(); }

  // Read-modify-write for the running totals (one writer at a time, but never a torn or lost update).
  T operator+=(T d) noexcept requires std::is_integral_v<T> {
    return v_.fetch_add(d, std::memory_order_relaxed) + d;
  }
  T operator++() noexcept requires std::is_integral_v<T> { return *this += T{1}; }

  friend bool operator==(const RelaxedAtomic& a, const RelaxedAtomic& b) noexcept {
    return a.load() == b.load();
  }
  // Exact-type form, so `cfg.core.max_lag == 0` is not ambiguous with the built-in comparison.
  friend bool operator==(const RelaxedAtomic& a, T b) noexcept { return a.load() == b; }

 private:
  std::atomic<T> v_;
};
