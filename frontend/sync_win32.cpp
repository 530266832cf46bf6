/*
 * Puts the mutex and the condition variable on the system's own primitives, stored in place in the
 * pointer-sized members, so there is no allocation and nothing to destroy.
 */
#include <windows.h>

#include <algorithm>

#include "frontend/sync.h"

namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

// Taken by reference because the member's own address is the lock; its value is the system's
// state.
PSRWLOCK srw(void*& p) {
  return reinterpret_cast<PSRWLOCK>(&p);
}
PCONDITION_VARIABLE cv(void*& p) {
  return reinterpret_cast<PCONDITION_VARIABLE>(&p);
}

}  // namespace

void SyncMutex::lock() {
  AcquireSRWLockExclusive(srw(lock_));
}
void SyncMutex::unlock() {
  ReleaseSRWLockExclusive(srw(lock_));
}
bool SyncMutex::try_lock() {
  return TryAcquireSRWLockExclusive(srw(lock_)) != 0;
}

void SyncCondition::notify_one() {
  WakeConditionVariable(cv(condition_));
}
void SyncCondition::notify_all() {
  WakeAllConditionVariable(cv(condition_));
}
void SyncCondition::wait(Lock& lock) {
  SleepConditionVariableSRW(cv(condition_), srw(lock.mutex()->lock_), INFINITE, 0);
}
bool SyncCondition::wait_for(Lock& lock, std::chrono::milliseconds timeout) {
  // Kept below INFINITE, so a huge timeout cannot become an endless wait; a negative one becomes
  // 0.
  const auto ms = static_cast<DWORD>(std::clamp<long long>(timeout.count(), 0, INFINITE - 1));
  return SleepConditionVariableSRW(cv(condition_), srw(lock.mutex()->lock_), ms, 0) != 0;
}
