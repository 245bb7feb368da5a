// Operating-system threads: start, name, join or detach. Utils::Thread builds its suspended, named
// worker on these; nothing else calls the system's thread functions.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A started thread, until it is joined or detached. Copies name the same thread.
struct ThreadHandle {
  std::uintptr_t value = 0;
};

// Starts `entry(argument)` on a new thread. False (handle untouched) when the system refuses.
bool StartThread(void* (*entry)(void*), void* argument, ThreadHandle& handle);

// Gives the thread a name for debuggers and tools (the system keeps at most 15 bytes: cut it first). A
// refusal changes nothing and is not reported.
void NameThread(ThreadHandle handle, const std::string& name);

// True when called on the thread itself.
bool IsCallingThread(ThreadHandle handle);

// Waits for the thread to end. Never on the thread itself (use DetachThread).
void JoinThread(ThreadHandle handle);

// Lets the thread end on its own; the handle is then no longer valid.
void DetachThread(ThreadHandle handle);

// Lowers the scheduling priority of the calling thread by `steps` (1 to 19) for the rest of its life,
// so that the process's other threads get the processor first when it is scarce (where the system has
// thread priorities: below normal for a step or two). A thread it starts inherits the lower priority.
// The system does not let an unprivileged thread raise it again. A refusal changes nothing and is not
// reported: false.
bool LowerCallingThreadPriority(int steps);

}  // namespace platform
