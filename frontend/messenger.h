#pragma once
// The front end's publish/subscribe bus. A broadcast calls every subscriber of its message on the
// broadcasting thread, in the order of subscription, each with its own copy of the payload. The bus
// never changes threads: a handler that touches a window hops to the GUI thread itself (Dispatcher).
//
// Any thread may broadcast, subscribe or unsubscribe at any time, also from inside a handler:
// subscription changes never wait for a broadcast (a broadcast calls the handlers of the snapshot it
// took; an unsubscribed handler is skipped from then on), so a GUI-thread subscribe cannot deadlock
// against a broadcast that is waiting for the GUI thread. A handler that throws is logged on "VIW"
// and the broadcast goes on with the next handler.
//
// A removed handler is never called again once its unsubscriber has returned (a call already under
// way on another thread finishes). Its function object is destroyed by the unsubscriber, or, when a
// broadcast on another thread still held it, by a later subscription change on whichever thread makes
// it: captures should not need a particular thread to be destroyed on.
#include <any>
#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>

namespace Messenger {

enum class Message : uint32_t {
  emu_launched_changed = 1,                // bool
  core_executing_changed = 2,              // bool
  emu_stopping = 3,                        // none
  emu_paused_changed = 4,                  // bool
  capturing_changed = 5,                   // bool
  statusbar_visibility_changed = 6,        // bool
  size_changed = 7,                        // std::pair<int, int>: client width and height
  moved = 8,                               // none
  movie_loop_changed = 9,                  // bool
  readonly_changed = 10,                   // bool
  task_changed = 11,                       // CoreVCRTask
  current_sample_changed = 12,             // int
  unfreeze_completed = 13,                 // none
  warp_modify_status_changed = 14,         // bool
  seek_savestate_changed = 15,             // uint64_t: sample index
  script_started = 16,                     // std::filesystem::path
  app_ready = 17,                          // none
  reset_completed = 18,                    // none
  config_saving = 19,                      // none
  config_changed = 20,                     // none
  config_sanitize = 21,                    // Config*: handlers take a Config&
  rerecords_changed = 22,                  // uint64_t
  slot_changed = 23,                       // uint64_t: 0-based savestate slot
  multi_frame_advance_count_changed = 24,  // none
  seek_completed = 25,                     // none
  seek_status_changed = 26,                // none
  speed_modifier_changed = 27,             // int: percentage
  lag_limit_exceeded = 28,                 // none
  emu_starting_changed = 29,               // bool
  dacrate_changed = 30,                    // CoreSystemType
  fast_forward_changed = 31,               // none
  action_registry_changed = 32,            // none
  action_display_names_changed = 33,       // std::vector<std::string>: action paths
  action_enabled_changed = 34,             // std::vector<std::string>: action paths
  action_active_changed = 35,              // std::vector<std::string>: action paths
};

namespace detail {

struct MessageKey {
  std::type_index type;
  uint64_t value;
  bool operator==(const MessageKey&) const = default;
};

struct MessageKeyHash {
  size_t operator()(const MessageKey& key) const noexcept {
    size_t seed = std::hash<std::type_index>{}(key.type);
    seed ^= std::hash<uint64_t>{}(key.value) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
    return seed;
  }
};

inline MessageKey key_of(Message id) {
  return MessageKey{typeid(Message), static_cast<uint64_t>(id)};
}

// Registers `handler` under `key`; the result removes that subscription (calling it again does nothing).
std::function<void()> subscribe_impl(const MessageKey& key, std::function<void(std::any)> handler);

// What a handler's single parameter needs from the payload.
template <typename T>
struct callable_traits : callable_traits<decltype(&T::operator())> {};
template <typename R, typename... A>
struct callable_traits<R (*)(A...)> {
  using args = std::tuple<A...>;
};
template <typename R, typename... A>
struct callable_traits<R(A...)> : callable_traits<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct callable_traits<R (C::*)(A...) const> : callable_traits<R (*)(A...)> {};
template <typename C, typename R, typename... A>
struct callable_traits<R (C::*)(A...)> : callable_traits<R (*)(A...)> {};

template <typename F>
std::function<void(std::any)> wrap(F&& handler) {
  using Fn = std::decay_t<F>;
  using Args = typename callable_traits<std::remove_pointer_t<Fn>>::args;
  static_assert(std::tuple_size_v<Args> <= 1, "a message handler takes the payload or nothing");
  if constexpr (std::tuple_size_v<Args> == 0) {
    return [h = Fn(std::forward<F>(handler))](std::any) mutable { h(); };
  } else {
    using P = std::tuple_element_t<0, Args>;
    using Plain = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<Plain, std::any>) {
      // The payload as it is, for handlers that look at its type themselves.
      return [h = Fn(std::forward<F>(handler))](std::any payload) mutable { h(payload); };
    } else if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>) {
      // A non-const reference reaches the live object the payload points to (Config& of message 21).
      return [h = Fn(std::forward<F>(handler))](std::any payload) mutable {
        std::any local = std::move(payload);
        Plain* const* p = std::any_cast<Plain*>(&local);
        if (!p || !*p) throw std::bad_any_cast();
        h(**p);
      };
    } else {
      return [h = Fn(std::forward<F>(handler))](std::any payload) mutable {
        std::any local = std::move(payload);
        Plain* v = std::any_cast<Plain>(&local);
        if (!v) throw std::bad_any_cast();
        h(std::move(*v));
      };
    }
  }
}

}  // namespace detail

// Calls every handler of `id` on this thread, each with its own copy of `payload` (an empty std::any
// for messages without one).
void broadcast(Message id, std::any payload = {});

// Subscribes a handler taking nothing, the payload's type by value or const reference, (for a payload
// that holds a T*) a T&, or the std::any itself. The result is the unsubscriber; dropping it keeps the
// subscription.
template <typename F>
std::function<void()> subscribe(Message id, F&& handler) {
  return detail::subscribe_impl(detail::key_of(id), detail::wrap(std::forward<F>(handler)));
}
template <Message M, typename F>
std::function<void()> subscribe(F&& handler) {
  return subscribe(M, std::forward<F>(handler));
}

}  // namespace Messenger
