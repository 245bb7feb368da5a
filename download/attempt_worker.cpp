#include "download/attempt_worker.h"

#include <chrono>

#include "platform/clock.h"
#include "utils/debug_log.h"

AttemptWorker::AttemptWorker(std::function<void()> attempt) : attempt_(std::move(attempt)) {}

AttemptWorker::~AttemptWorker() {
  Close();
  Join();
}

void AttemptWorker::Start() {
  {
    platform::MutexLock lock(mutex_);
    if (closing_.load()) return;  // the engine is going away: no new attempt
    if (worker_ && worker_->threadId() == platform::CurrentThreadId()) {
      // Waiting for this very thread would never end: the worker runs the next attempt itself.
      restartPending_ = true;
      return;
    }
  }
  worker_.reset();  // waits for an earlier worker
  worker_ = std::make_unique<Utils::Thread>(this, Utils::kWorkerThreadName,
                                            [](void* self) { static_cast<AttemptWorker*>(self)->Body(); });
  worker_->Resume();
}

void AttemptWorker::Close() {
  bool was = false;
  {
    platform::MutexLock lock(mutex_);
    was = closing_.exchange(true);
    restartPending_ = false;
  }
  if (!was) DEBUG_LOG("engine closing\r\n");
  changed_.NotifyAll();
}

void AttemptWorker::Join() { worker_.reset(); }

bool AttemptWorker::Pause(int ms) {
  platform::MutexLock lock(mutex_);
  return !changed_.WaitFor(mutex_, std::chrono::milliseconds(ms), [this] { return closing_.load(); });
}

void AttemptWorker::Body() {
  for (;;) {
    attempt_();
    platform::MutexLock lock(mutex_);
    if (!restartPending_ || closing_.load()) return;
    restartPending_ = false;
  }
}
