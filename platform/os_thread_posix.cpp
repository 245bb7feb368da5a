#include "platform/os_thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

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

bool LowerCallingThreadPriority(int steps) {
  if (steps <= 0) return false;
  // On Linux the nice value belongs to each thread (named by its thread id), not to the whole process
  // as POSIX has it; getpriority may return -1 as a value, hence errno.
  pid_t thread = gettid();
  errno = 0;
  int current = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (current == -1 && errno != 0) return false;
  int lowered = current + steps > 19 ? 19 : current + steps;
  return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), lowered) == 0;
}

}  // namespace platform
