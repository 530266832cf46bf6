#pragma once
// The registry of running Lua realms and the bridge from the program's events to the scripts'
// callback functions. Scripts register functions per event key (the emu.at* bindings); a process-wide
// counter per key says how many functions all scripts hold, so an event without functions costs two
// atomic reads and no thread switch. Otherwise the entry point carries the event to the GUI thread
// (Dispatcher::invoke; the raising thread waits) and runs every realm's functions there. A realm whose
// function raises an error is reported to its print sink and stopped once every realm has had the
// event.
//
// Threads: everything but the entry points (call_vi ...) and the joypad overrides is GUI-thread only.
// The entry points may be called from any thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/core_types.h"

struct lua_State;
struct HWND__;
class LuaRealm;

struct LuaKeyEventArgs {
  std::optional<uint32_t> keycode;
  std::optional<uint32_t> keycode2;
  bool ctrl = false, alt = false, shift = false, meta = false;
  std::optional<bool> pressed;
  std::optional<std::string> text;
  bool repeat = false;
};

struct LuaMouseEventArgs {
  int32_t x = 0, y = 0;
  bool ctrl = false, alt = false, shift = false, meta = false;
  std::optional<int32_t> x_wheel, y_wheel;
  std::optional<uint8_t> button;
  std::optional<bool> pressed, double_click, triple_click;
};

class LuaRealmManager {
 public:
  // An event's key; its number names the event in messages ("unregister_function(7)...").
  enum class callback_key : uint8_t {
    atupdatescreen = 5,
    atpaint = 6,
    atvi = 7,
    atinput = 8,
    atstop = 9,
    atwindowmessage = 13,
    atinterval = 14,
    atplaymovie = 15,
    atstopmovie = 16,
    atloadstate = 17,
    atsavestate = 18,
    atreset = 19,
    atseekcompleted = 20,
    atwarpmodifystatuschanged = 21,
    atkey = 22,
    atmouse = 23,
  };
  // Keys 4 to 23 have counters (4, 10, 11 and 12 are never registered).
  static constexpr int k_first_key = 4;
  static constexpr int k_last_key = 23;

  // Called with the function to run on top of the stack: pushes its arguments, calls lua_pcall with
  // them, 0 results and no handler, and returns the status. Empty: no arguments.
  using Pusher = std::function<int(lua_State*)>;

  static LuaRealmManager& get_instance();

  // The started and starting realms, in the order they were added.
  const std::vector<std::shared_ptr<LuaRealm>>& get_realms() const { return realms; }
  // The realm owning `L` (a coroutine resolves through its main thread), or null.
  LuaRealm* find_realm(lua_State* L) const;
  // Prepares a created realm before its start: the panic handler, the API, the overlay renderer.
  void init_realm(const std::shared_ptr<LuaRealm>& realm);
  // Called by LuaRealm::start and LuaRealm::stop.
  void add(std::shared_ptr<LuaRealm> realm);
  void remove(const LuaRealm* realm);

  // Runs the realm's functions for `key`; false when one raised an error (the rest of the list is
  // skipped; the error went to the print sink and the log). The caller stops the realm.
  bool call_by_key(const LuaRealm* realm, callback_key key, const Pusher& pusher = {});
  // Every realm; the realms that failed are stopped afterwards.
  void call_by_key(callback_key key, const Pusher& pusher = {});

  // The number of functions registered for the key (numbers 4 to 23) by all realms.
  int64_t get_callback_count(int key) const;
  // atinput dispatches since the program started.
  uint64_t get_input_count() const { return input_count.load(std::memory_order_relaxed); }

  // joypad.set (GUI thread): the port's next atinput poll uses `value` instead of its sample. The
  // override of `owner` (when given) is dropped if that realm leaves before a poll consumed it.
  void set_joypad_override(int port, uint32_t value, const LuaRealm* owner = nullptr);
  // Whether an override waits for the port.
  bool is_joypad_override_pending(int port) const;

  // The front end's entry points (any thread).
  void call_window_message(HWND__* hwnd, uint32_t msg, uint64_t wparam, int64_t lparam);
  void call_vi();
  void call_input(CoreButtons* sample, int32_t port);
  void call_interval();
  void call_play_movie();
  void call_stop_movie();
  void call_load_state();
  void call_save_state();
  void call_reset();
  void call_seek_completed();
  void call_warp_modify_status_changed(bool status);
  void call_atkey(const LuaKeyEventArgs& args);
  void call_atmouse(const LuaMouseEventArgs& args);

 private:
  friend class LuaRealm;
  LuaRealmManager() = default;

  // Whether some function is registered for the key while some realm runs.
  bool wanted(callback_key key) const {
    return realm_count.load(std::memory_order_relaxed) != 0 &&
           callback_counts[static_cast<size_t>(key)].load(std::memory_order_relaxed) > 0;
  }
  // Runs `job` on the GUI thread and waits for it.
  static void run_on_gui(const std::function<void()>& job);
  // A broadcast of `key` without arguments, carried to the GUI thread.
  void raise_plain(callback_key key);
  void rebuild_index();

  std::vector<std::shared_ptr<LuaRealm>> realms;
  // A copy of `realms` made at every add and remove, which a broadcast holds while it walks it, so
  // that a broadcast allocates nothing.
  std::shared_ptr<const std::vector<std::shared_ptr<LuaRealm>>> broadcast_realms;
  std::unordered_map<lua_State*, LuaRealm*> realms_by_state;
  // Indexed by key number; only 4 to 23 are used. Each realm keeps the share it added and gives it
  // back when it stops, so the sums stay exact whatever a script does to its Lua tables.
  std::array<std::atomic<int64_t>, k_last_key + 1> callback_counts{};
  std::atomic<size_t> realm_count{0};  // realms.size(), for other threads
  std::array<std::atomic<uint32_t>, 4> joypad_overrides{};
  std::array<std::atomic<bool>, 4> joypad_override_pending{};
  std::array<const LuaRealm*, 4> joypad_override_owner{};  // GUI thread; compared, never followed
  std::atomic<uint64_t> input_count{0};
};
