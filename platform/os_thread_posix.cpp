#include "platform/os_thread.h"

#include <pthread.h>

#include <type_traits>

namespace platform {

namespace {

static_assert(std::is_integral_v<pthread_t> && sizeof(pthread_t) <= sizeof(std::uintptr_t),
              "pthread_t is carried as an integer in ThreadHandle");

pthread_t Native(ThreadHandle handle) { return static_cast<pthread_t>(handle.value); }

}  // namespace

bool StartThread(void* (*entry)(void*), void* argument, ThreadHandle& handle) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, entry, argument) != 0) return false;
  handle.value = static_cast<std::uintptr_t>(thread);
  return true;
}

void NameThread(ThreadHandle handle, const std::string& name) {
  // Naming is a courtesy to debuggers and tools; a refusal changes nothing.
  pthread_setname_np(Native(handle), name.c_str());
}

bool IsCallingThread(ThreadHandle handle) { return pthread_equal(Native(handle), pthread_self()) != 0; }

void JoinThread(ThreadHandle handle) { pthread_join(Native(handle), nullptr); }

void DetachThread(ThreadHandle handle) { pthread_detach(Native(handle)); }

}  // namespace platform
