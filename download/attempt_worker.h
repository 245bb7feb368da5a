// AttemptWorker: the attempt skeleton shared by the libcurl engines (CCurlDownloader,
// CMTCurlDownloader): the worker thread ("ABDEF") that runs one attempt at a time, a restart asked for
// from the engine's own worker (the usual answer to DL_CODE_RETRY, from inside the callback), and the
// engine's closing while an attempt runs.
//
// Threads: Start, Close and Join belong to the engine's owner, except that the worker may call Start
// (the request is then run on the same thread once the current attempt has returned). Pause,
// closing() and the lock may be used from any engine thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/mutex.h"
#include "utils/thread.h"

class AttemptWorker {
 public:
  // `attempt` runs one attempt of the engine on the worker; it is not called once the engine closes.
  explicit AttemptWorker(std::function<void()> attempt);
  // Closes and waits for the worker.
  ~AttemptWorker();
  AttemptWorker(const AttemptWorker&) = delete;
  AttemptWorker& operator=(const AttemptWorker&) = delete;

  // Waits for an earlier worker and starts a new one running the attempt. On the worker itself it only
  // records the request (waiting for this very thread would never end). Does nothing once closing.
  void Start() EXCLUDES(mutex_);

  // The engine is going away: no new attempt, a pending restart is dropped, pauses end at once. The
  // caller then cancels its transfers and joins. The first call writes "engine closing" to the
  // diagnostic log.
  void Close() EXCLUDES(mutex_);

  // Waits for the worker to end (an attempt returns soon once closing).
  void Join();

  // Waits up to `ms`; false when the engine is closing.
  bool Pause(int ms) EXCLUDES(mutex_);

  bool closing() const { return closing_.load(); }
  // For the library's abort callbacks, which poll the flag.
  const std::atomic<bool>* closingFlag() const { return &closing_; }

  // The lock of the skeleton, which the engine may share for its own state; `changed()` is notified on
  // Close and whenever the engine notifies it.
  platform::Mutex& mutex() RETURN_CAPABILITY(mutex_) { return mutex_; }
  platform::CondVar& changed() { return changed_; }

 private:
  void Body() EXCLUDES(mutex_);

  std::function<void()> attempt_;
  std::unique_ptr<Utils::Thread> worker_;  // the owner's (and Start's on the worker) only
  platform::Mutex mutex_;                  // guards restartPending_ and the pause's wake-up
  platform::CondVar changed_;
  bool restartPending_ GUARDED_BY(mutex_) = false;
  std::atomic<bool> closing_{false};
};
