#include "frontend/messenger.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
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
// immutable snapshot rebuilt from the records after every change and published by one atomic pointer
// store. The mutex only orders changes among themselves and is never held while a handler runs.
// Neither side ever waits for the other: a broadcast counts itself in `in_flight` before it loads the
// pointer, and a replaced snapshot is retired and freed by a later change that sees no broadcast in
// flight. (A lock around a shared_ptr copy would be simpler, but a preempted holder stalls every
// broadcaster and every change for a time slice, which showed as millisecond subscribes under load.)
struct Registry {
  std::mutex change_mutex;
  std::vector<std::shared_ptr<Record>> records;
  uint64_t next_id = 0;
  std::vector<std::unique_ptr<const Index>> retired;  // under change_mutex

  std::atomic<uint32_t> in_flight{0};  // broadcasts that may hold a snapshot
  std::atomic<const Index*> index{new Index()};

  ~Registry() {
    delete index.load();
    // `retired` frees the rest.
  }
};

Registry& registry() {
  static Registry r;
  return r;
}

// What a change leaves to free. It is freed after change_mutex is released: freeing a record destroys
// its handler and whatever that captured, which may itself subscribe or unsubscribe.
struct Garbage {
  std::vector<std::unique_ptr<const Index>> snapshots;
  std::vector<std::shared_ptr<Record>> records;
};

// Caller holds change_mutex. Every access is sequentially consistent: a broadcast's count precedes its
// load of the pointer, so a change that swapped the pointer and then reads a count of 0 knows that no
// broadcast still walks what it retired.
void publish_index(Registry& r, Garbage& garbage) {
  auto next = std::make_unique<Index>();
  for (const auto& rec : r.records) (*next)[rec->key].push_back(rec);
  r.retired.emplace_back(r.index.exchange(next.release()));
  if (r.in_flight.load() == 0) garbage.snapshots.swap(r.retired);
}

void unsubscribe(uint64_t id) {
  Registry& r = registry();
  Garbage garbage;
  std::lock_guard lock(r.change_mutex);
  for (auto it = r.records.begin(); it != r.records.end();) {
    if ((*it)->id == id) {
      (*it)->live.store(false, std::memory_order_release);
      garbage.records.push_back(std::move(*it));
      it = r.records.erase(it);
    } else {
      ++it;
    }
  }
  publish_index(r, garbage);
}

void log_handler_failure(const MessageKey& key, const char* what) {
  Loggers::view_or_default()->error("[Messenger] A handler of message {} threw: {}", key.value, what);
}

}  // namespace

void broadcast(Message id, std::any payload) {
  const MessageKey key = detail::key_of(id);
  Registry& r = registry();
  r.in_flight.fetch_add(1);
  struct Leave {
    Registry& r;
    ~Leave() { r.in_flight.fetch_sub(1); }
  } leave{r};
  const Index* snapshot = r.index.load();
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
  Garbage garbage;
  {
    std::lock_guard lock(r.change_mutex);
    id = r.next_id++;
    r.records.push_back(std::make_shared<Record>(key, id, std::move(handler)));
    publish_index(r, garbage);
  }
  return [id] { unsubscribe(id); };
}

}  // namespace detail
}  // namespace Messenger
