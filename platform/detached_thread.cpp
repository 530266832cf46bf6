// Detached threads through the POSIX thread library, which both targets use beneath std::thread.
#include "platform/detached_thread.h"

#include <pthread.h>

#include <exception>
#include <memory>
#include <system_error>

namespace platform {
namespace {

void* run_job(void* arg) {
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(arg));
  try {
    (*job)();
  } catch (...) {
    std::terminate();
  }
  return nullptr;
}

}  // namespace

void start_detached_thread(std::function<void()> job) {
  auto owned = std::make_unique<std::function<void()>>(std::move(job));
  pthread_attr_t attr;
  if (int e = pthread_attr_init(&attr))
    throw std::system_error(e, std::generic_category(), "pthread_attr_init");
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int e = pthread_create(&thread, &attr, run_job, owned.get());
  pthread_attr_destroy(&attr);
  if (e) throw std::system_error(e, std::generic_category(), "pthread_create");
  owned.release();  // the thread owns it now
}

}  // namespace platform
