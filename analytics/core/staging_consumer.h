// The record queue: serialised records, oldest first, at most 1024 (the oldest is dropped beyond that),
// sent in batches of at most 30, with a staging file that keeps unsent records between runs.
//
// Locks: `queueMutex_` guards `queue_`, `inFlight_`, `loadPending_`, `deadline_` and the staging file;
// `sendMutex_` serialises batches. When both are needed the send lock is taken first. Both are recursive so that the
// destructor can load the staging file while it holds the queue lock.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "analytics/core/transport.h"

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

  void AddRecord(std::string record);
  // One batch of up to 30 oldest records; a failed batch goes back to the front as far as room allows.
  bool SendBatch();
  // Sends until the queue is empty; false at the first failed batch.
  bool FlushAll();

  // Ends this consumer's sending by `deadline`: a batch sent later is refused at once (false, the
  // records stay queued), and one sent before it is given no more than the time left. An earlier
  // deadline stays. Any thread.
  void EndSendingBy(std::chrono::steady_clock::time_point deadline);
  // Writes the queue to the staging file now, the batch being sent first (should the process end before
  // its answer, the next run sends it again). Any thread.
  void Stage();

  size_t QueueSize() const;

  // Replaces the transport (Send) for this consumer; tests hand in a fake that fails or throws.
  using Sender = std::function<bool(const SendTarget&, std::string_view batch)>;
  void SetSender(Sender sender);

 private:
  void LoadStaging();
  void SaveStaging();
  void PutBack(const std::deque<std::string>& batch);

  mutable std::recursive_mutex queueMutex_;
  std::recursive_mutex sendMutex_;
  std::deque<std::string> queue_;
  std::deque<std::string> inFlight_;  // the batch being sent, oldest records of all
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::string stagingFile_;
  bool loadPending_ = true;
  SendTarget target_;
  Sender sender_;  // guarded by sendMutex_
};

}  // namespace analytics_core
