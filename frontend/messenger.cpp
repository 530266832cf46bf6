#include "frontend/messenger.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "frontend/loggers.h"

namespace Messenger {
namespace {

using detail::MessageKey;

struct Record {
  Record(const MessageKey& k, uint64_t i, std::function<void(std::any)> h)
      : key(k), id(i), handler(std::move(h)) {}
  MessageKey key;
  uint64_t id;
  std::function<void(std::any)> handler;
  // Cleared by the unsubscriber before the index is replaced, so a broadcast that still walks an older
  // snapshot skips the handler from then on.
  std::atomic<bool> live{true};
};

using HandlerList = std::vector<std::shared_ptr<Record>>;
using Index = std::unordered_map<MessageKey, HandlerList, detail::MessageKeyHash>;

// The record list is authoritative and only touched under change_mutex; broadcasts read the index, an
// immutable snapshot rebuilt from the records after every change. The mutex only orders changes among
// themselves and is never held while a handler runs, so no change waits for a broadcast and no
// broadcast waits for a change. Taking or replacing the snapshot is a pointer copy under a spin lock
// of a few instructions (std::atomic<std::shared_ptr> would do, but the library's one publishes the
// pointer with relaxed ordering on release, which the thread sanitizer rightly reports).
struct Registry {
  std::mutex change_mutex;
  std::vector<std::shared_ptr<Record>> records;
  uint64_t next_id = 0;

  std::atomic<bool> index_busy{false};
  std::shared_ptr<const Index> index = std::make_shared<const Index>();

  void lock_index() {
    for (int spins = 0; index_busy.exchange(true, std::memory_order_acquire); ++spins)
      if (spins > 64) std::this_thread::yield();
  }
  void unlock_index() { index_busy.store(false, std::memory_order_release); }

  std::shared_ptr<const Index> snapshot() {
    lock_index();
    std::shared_ptr<const Index> s = index;
    unlock_index();
    return s;
  }
  void replace(std::shared_ptr<const Index> next) {
    lock_index();
    index.swap(next);
    unlock_index();
    // The old snapshot goes here, outside the lock, unless a broadcast still walks it.
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

// Caller holds change_mutex.
void publish_index(Registry& r) {
  auto next = std::make_shared<Index>();
  for (const auto& rec : r.records) (*next)[rec->key].push_back(rec);
  r.replace(std::move(next));
}

void unsubscribe(uint64_t id) {
  Registry& r = registry();
  std::lock_guard lock(r.change_mutex);
  for (auto it = r.records.begin(); it != r.records.end();) {
    if ((*it)->id == id) {
      (*it)->live.store(false, std::memory_order_release);
      it = r.records.erase(it);
    } else {
      ++it;
    }
  }
  publish_index(r);
}

void log_handler_failure(const MessageKey& key, const char* what) {
  Loggers::view_or_default()->error("[Messenger] A handler of message {} threw: {}", key.value, what);
}

}  // namespace

void broadcast(Message id, std::any payload) {
  const MessageKey key = detail::key_of(id);
  const std::shared_ptr<const Index> snapshot = registry().snapshot();
  const auto it = snapshot->find(key);
  if (it == snapshot->end()) return;
  for (const auto& rec : it->second) {
    if (!rec->live.load(std::memory_order_acquire)) continue;
    // A throwing handler must not take the broadcaster down: broadcasts come from the core's callbacks
    // on the emulation thread, where an escaping exception would end the process unreported.
    try {
      rec->handler(payload);
    } catch (const std::exception& e) {
      log_handler_failure(key, e.what());
    } catch (...) {
      log_handler_failure(key, "unknown exception");
    }
  }
}

namespace detail {

std::function<void()> subscribe_impl(const MessageKey& key, std::function<void(std::any)> handler) {
  Registry& r = registry();
  uint64_t id;
  {
    std::lock_guard lock(r.change_mutex);
    id = r.next_id++;
    r.records.push_back(std::make_shared<Record>(key, id, std::move(handler)));
    publish_index(r);
  }
  return [id] { unsubscribe(id); };
}

}  // namespace detail
}  // namespace Messenger
