// The interrupt event queue: a list of events sorted by due Count, drawn from a fixed pool so that
// scheduling never allocates, and its savestate form.
#include <cstring>

#include "core/core_state.h"
#include "core/interrupt/interrupt.h"
#include "core/interrupt/interrupt_internal.h"
#include "core/r4300/r4300.h"

namespace {

constexpr int32_t SLOT_USED = -2;
constexpr int32_t SLOT_LAST_FREE = -1;

struct Event {
  uint32_t type;
  uint32_t count;
  int32_t next;  // index of the next queued event, -1 at the end
};

Event pool[EVENT_POOL_SIZE];
// Each free slot holds the index of the next free one; a used slot holds SLOT_USED.
int32_t free_link[EVENT_POOL_SIZE];
int32_t first_free = SLOT_LAST_FREE;
int32_t head = -1;
// The SPECIAL event of the current Count cycle has been serviced.
bool special_done = true;

void relink_pool() {
  for (int i = 0; i < EVENT_POOL_SIZE; ++i) free_link[i] = i + 1 < EVENT_POOL_SIZE ? i + 1 : SLOT_LAST_FREE;
  first_free = 0;
  head = -1;
}

int32_t take_slot() {
  int32_t s = first_free;
  if (s < 0) return -1;
  first_free = free_link[s];
  free_link[s] = SLOT_USED;
  return s;
}

void give_slot(int32_t s) {
  free_link[s] = first_free;
  first_free = s;
}

// Whether an event due at e comes before the queued event q, seen from the current Count.
bool comes_before(uint32_t e, const Event& q) {
  uint32_t d = core_Count;
  if (int32_t(q.count - d) >= 0) return (e - d) < (q.count - d);
  if (d - q.count > 0x0FFFFFFF) return true;
  return q.type == SPECIAL_INT && special_done;
}

const char* event_name(uint32_t type) {
  switch (type) {
    case VI_INT: return "VI";
    case COMPARE_INT: return "COMPARE";
    case CHECK_INT: return "CHECK";
    case SI_INT: return "SI";
    case PI_INT: return "PI";
    case SPECIAL_INT: return "SPECIAL";
    case AI_INT: return "AI";
    case SP_INT: return "SP";
    case DP_INT: return "DP";
    default: return "UNKNOWN";
  }
}

void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
uint32_t get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// next_interrupt for a new head: its count, or 0 (service at the next check) when the head lies
// 2^31 or more behind Count, or when the queue is empty.
void next_interrupt_from_head() {
  if (head < 0) {
    next_interrupt = 0;
    return;
  }
  uint32_t n = pool[head].count;
  next_interrupt = (int32_t(core_Count - n) < 0 && core_Count >= n) ? 0 : n;
}

}  // namespace

void event_queue_reset() {
  relink_pool();
}

void event_queue_set_special_done(bool done) { special_done = done; }
bool event_queue_special_done() { return special_done; }

uint32_t event_queue_head_type() { return head < 0 ? 0 : pool[head].type; }
uint32_t event_queue_head_count() { return head < 0 ? 0 : pool[head].count; }

void add_interrupt_event(uint32_t type, uint32_t delay) {
  if (core_Count >= 0x80000001u) special_done = false;
  uint32_t e = core_Count + delay;

  if (get_event(type) != 0) {
    core_log_info("two events of type {:#06x} in queue", type);
    print_event_queue();
  }

  int32_t s = take_slot();
  if (s < 0) {
    // Every slot is in use: the sources keep one event per type, so this is a runaway; dropping the
    // newest event keeps the queue and host memory intact.
    core_log_warn("[Core] event queue full, dropped event of type {:#06x}", type);
    print_event_queue();
    return;
  }
  Event& ev = pool[s];
  ev.type = type;
  ev.count = e;
  ev.next = -1;

  if (head < 0) {
    head = s;
    next_interrupt = e;
    return;
  }

  auto append = [&] {
    int32_t i = head;
    while (pool[i].next >= 0) i = pool[i].next;
    pool[i].next = s;
  };

  if (int32_t(e - core_Count) < 0) {
    append();
    return;
  }
  if (type != SPECIAL_INT && comes_before(e, pool[head])) {
    ev.next = head;
    head = s;
    next_interrupt = e;
    return;
  }
  if (pool[head].next < 0 || type == SPECIAL_INT) {
    append();
    return;
  }
  int32_t prev = head;
  int32_t q = pool[head].next;
  while (q >= 0 && !comes_before(e, pool[q])) {
    prev = q;
    q = pool[q].next;
  }
  // Events already due at the same count keep their places ahead of the new one.
  while (q >= 0 && pool[q].count == e) {
    prev = q;
    q = pool[q].next;
  }
  ev.next = q;
  pool[prev].next = s;
}

void add_interrupt_event_count(uint32_t type, uint32_t count) { add_interrupt_event(type, count - core_Count); }

uint32_t get_event(uint32_t type) {
  for (int32_t i = head; i >= 0; i = pool[i].next)
    if (pool[i].type == type) return pool[i].count;
  return 0;
}

void remove_interrupt_event() {
  if (head < 0) return;
  int32_t old = head;
  if (pool[old].type == SPECIAL_INT) special_done = true;
  head = pool[old].next;
  give_slot(old);
  next_interrupt_from_head();
}

void remove_event(uint32_t type) {
  int32_t prev = -1;
  for (int32_t i = head; i >= 0; prev = i, i = pool[i].next) {
    if (pool[i].type != type) continue;
    if (prev < 0)
      head = pool[i].next;
    else
      pool[prev].next = pool[i].next;
    give_slot(i);
    return;
  }
}

void translate_event_queue(uint32_t new_count) {
  remove_event(COMPARE_INT);
  if (head >= 0) remove_event(SPECIAL_INT);
  uint32_t shift = new_count - core_Count;
  for (int32_t i = head; i >= 0; i = pool[i].next) pool[i].count += shift;
  add_interrupt_event_count(COMPARE_INT, core_Compare);
  add_interrupt_event_count(SPECIAL_INT, 0);
}

void event_queue_push_check() {
  // One pending check at the head is enough: it re-evaluates the same line when serviced, so a
  // later request only makes it due now.
  if (head >= 0 && pool[head].type == CHECK_INT) {
    pool[head].count = core_Count;
    next_interrupt = core_Count;
    return;
  }
  int32_t s = take_slot();
  if (s < 0) {
    core_log_warn("[Core] event queue full, dropped interrupt check");
    next_interrupt = core_Count;
    return;
  }
  pool[s] = Event{CHECK_INT, core_Count, head};
  head = s;
  next_interrupt = core_Count;
}

int event_queue_length() {
  int n = 0;
  for (int32_t i = head; i >= 0; i = pool[i].next) ++n;
  return n;
}

size_t save_eventqueue_infos(uint8_t* buffer) {
  size_t pos = 0;
  for (int32_t i = head; i >= 0 && pos + 12 <= EVENT_QUEUE_MAX_BYTES; i = pool[i].next) {
    put_le32(buffer + pos, pool[i].type);
    put_le32(buffer + pos + 4, pool[i].count);
    pos += 8;
  }
  put_le32(buffer + pos, EVENT_QUEUE_END);
  return pos + 4;
}

bool load_eventqueue_infos(const uint8_t* buffer, size_t size) {
  // Validate the whole form first: a refused queue leaves the running queue as it was.
  size_t pos = 0;
  int n = 0;
  for (;;) {
    if (pos + 4 > size) return false;
    uint32_t type = get_le32(buffer + pos);
    if (type == EVENT_QUEUE_END) break;
    if (pos + 8 > size || ++n > EVENT_POOL_SIZE) return false;
    pos += 8;
  }
  relink_pool();
  for (size_t p = 0; get_le32(buffer + p) != EVENT_QUEUE_END; p += 8)
    add_interrupt_event_count(get_le32(buffer + p), get_le32(buffer + p + 4));
  return true;
}

void print_event_queue() {
  core_log_info("------------------ {:#06x}", core_Count);
  for (int32_t i = head; i >= 0; i = pool[i].next) core_log_info("@{:#06x} {}", pool[i].count, event_name(pool[i].type));
  core_log_info("------------------");
}

void trace_event_queue() {
  core_log_trace("------------------ {:#06x}", core_Count);
  for (int32_t i = head; i >= 0; i = pool[i].next)
    core_log_trace("@{:#06x} {}", pool[i].count, event_name(pool[i].type));
  core_log_trace("------------------");
}

void event_queue_dump(uint32_t* types, uint32_t* counts, int max) {
  int n = 0;
  for (int32_t i = head; i >= 0 && n < max; i = pool[i].next, ++n) {
    types[n] = pool[i].type;
    counts[n] = pool[i].count;
  }
}
