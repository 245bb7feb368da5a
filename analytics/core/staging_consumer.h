// The record queue: serialised records, oldest first, at most 1024 (the oldest is dropped beyond that),
// sent in batches of at most 30, with a staging file that keeps unsent records between runs.
//
// Locks: `queueMutex_` guards `queue_`, `inFlight_`, `loadPending_`, `deadline_` and the staging file;
// `sendMutex_` serialises batches and guards the sender. When both are needed the send lock is taken
// first.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "analytics/core/transport.h"
#include "platform/mutex.h"

namespace analytics_core {

class StagingConsumer {
 public:
  static constexpr size_t kCapacity = 1024;
  static constexpr size_t kBatchSize = 30;
  // The staging file's name when the staging path names a folder.
  static constexpr const char* kStagingFileName = "AnalyticsStaging.txt";

  // `stagingPath` is a file, or a folder (ending with '/' or existing as one) that receives kStagingFileName.
  StagingConsumer(const std::string& stagingPath, SendTarget target);
  // Loads what the staging file still holds, then writes the whole queue to it.
  ~StagingConsumer();
  StagingConsumer(const StagingConsumer&) = delete;
  StagingConsumer& operator=(const StagingConsumer&) = delete;

  void AddRecord(std::string record) EXCLUDES(queueMutex_);
  // One batch of up to 30 oldest records; a failed batch goes back to the front as far as room allows.
  bool SendBatch() EXCLUDES(sendMutex_, queueMutex_);
  // Sends until the queue is empty; false at the first failed batch.
  bool FlushAll() EXCLUDES(sendMutex_, queueMutex_);

  // Ends this consumer's sending by `deadline`: a batch sent later is refused at once (false, the
  // records stay queued), and one sent before it is given no more than the time left. An earlier
  // deadline stays. Any thread.
  void EndSendingBy(std::chrono::steady_clock::time_point deadline) EXCLUDES(queueMutex_);
  // Writes the queue to the staging file now, the batch being sent first (should the process end before
  // its answer, the next run sends it again). Any thread.
  void Stage() EXCLUDES(queueMutex_);

  size_t QueueSize() const EXCLUDES(queueMutex_);

  // Replaces the transport (Send) for this consumer; tests hand in a fake that fails or throws.
  using Sender = std::function<bool(const SendTarget&, std::string_view batch)>;
  void SetSender(Sender sender) EXCLUDES(sendMutex_);

 private:
  void LoadStaging() EXCLUDES(queueMutex_);
  void LoadStagingLocked() REQUIRES(queueMutex_);
  void SaveStaging() REQUIRES(queueMutex_);
  void PutBack(const std::deque<std::string>& batch) REQUIRES(queueMutex_);

  mutable platform::Mutex queueMutex_ ACQUIRED_AFTER(sendMutex_);
  platform::Mutex sendMutex_;
  std::deque<std::string> queue_ GUARDED_BY(queueMutex_);
  std::deque<std::string> inFlight_ GUARDED_BY(queueMutex_);  // the batch being sent, oldest records of all
  std::optional<std::chrono::steady_clock::time_point> deadline_ GUARDED_BY(queueMutex_);
  std::string stagingFile_;  // set once by the constructor; the file itself is guarded by queueMutex_
  bool loadPending_ GUARDED_BY(queueMutex_) = true;
  SendTarget target_;
  Sender sender_ GUARDED_BY(sendMutex_);
};

}  // namespace analytics_core
