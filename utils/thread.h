// Utils::Thread: one operating-system thread running one callable with one untyped argument.
//
// The thread is created suspended: it exists (and has its id and name) but the body does not run
// before Resume(). Its entry logs "THREAD BEGIN" and "THREAD END" around the body, on the body's own
// thread. Destroying the object waits for the thread. Constructor, Resume, Join and the destructor are
// for the owning thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/mutex.h"
#include "platform/os_thread.h"

namespace Utils {

// The name the design gives every worker of an engine attempt and of a package-runner run.
inline constexpr const char* kWorkerThreadName = "ABDEF";

class Thread {
 public:
  using Body = std::function<void(void*)>;

  static constexpr uint32_t kNoThreadId = 0xFFFFFFFFu;

  // Stores the three values and creates the thread suspended, named `name` (UTF-8, cut to the 15
  // bytes the system keeps) or "t<id>" when the name is empty. When creation fails handle() is false.
  Thread(void* argument, std::string name, Body body);

  // Waits for the thread (see Join), then clears the name and releases the body.
  ~Thread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Lets the body run. True when there is a thread and it was suspended or already running.
  bool Resume();

  // Waits for the thread to end, then forgets it: handle() becomes false and threadId() all bits set.
  // Does nothing when already joined. A thread that was never resumed ends without running its body
  // (waiting for it would never end). Called on the thread itself, it detaches instead of waiting.
  void Join();

  bool handle() const { return handle_.has_value(); }
  uint32_t threadId() const { return threadId_; }
  const std::string& name() const { return name_; }

  // The name announced to the system for a thread (what `name` becomes for the debugger).
  static std::string DebuggerName(const std::string& name, uint32_t threadId);

 private:
  enum class Gate { kSuspended, kResumed, kCancelled };

  static void* CallBack(void* self);

  uint32_t threadId_ = kNoThreadId;
  std::optional<platform::ThreadHandle> handle_;
  Body body_;
  void* argument_ = nullptr;
  std::string name_;

  platform::Mutex mutex_;  // guards gate_ and the start-up hand-over of threadId_
  platform::CondVar changed_;
  Gate gate_ GUARDED_BY(mutex_) = Gate::kSuspended;
  bool started_ GUARDED_BY(mutex_) = false;
  uint32_t startedId_ GUARDED_BY(mutex_) = 0;
};

}  // namespace Utils
