// Between the event queue and the interrupt service (core/interrupt/ only, and tests).
#pragma once

#include <cstdint>

void event_queue_reset();  // empties the queue and relinks the pool
void event_queue_set_special_done(bool done);
bool event_queue_special_done();
uint32_t event_queue_head_type();   // 0 when empty
uint32_t event_queue_head_count();  // 0 when empty
// Puts a CHECK event at the head, due now (check_interrupt).
void event_queue_push_check();
// next_interrupt as a removal of the queue's head would leave it: what the interrupt service sets after
// an exception raised in a delay slot (also for the recompiler's native delay slots).
void interrupt_next_from_queue();
// Copies up to `max` queued events in queue order.
void event_queue_dump(uint32_t* types, uint32_t* counts, int max);
