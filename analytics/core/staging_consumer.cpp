/*
 * Implements the bounded record queue and its staging file. AddRecord appends, and SendBatch moves
 * up to 30 of the oldest records into inFlight_, sends them as one bracketed, comma-joined text
 * through the current sender and puts them back in front on failure. The staging file is read at
 * most once per consumer, on the first send, flush, stage or destruction, and its records go ahead
 * of those already queued. Stage and the destructor rewrite the file with the in-flight batch
 * followed by the queue. A deadline from EndSendingBy caps later timeouts and refuses sends after
 * it.
 */
#include "analytics/core/staging_consumer.h"

#include <exception>
#include <fstream>
#include <iostream>
#include <utility>

#include "platform/file_system.h"

namespace analytics_core {
namespace {

// An empty path yields empty and turns staging off. Examples: "data/" becomes
// "data/AnalyticsStaging.txt" without touching the disk, an existing folder "data" becomes
// "data/AnalyticsStaging.txt", and any other path names the file itself.
std::string StagingFileOf(const std::string& path) {
  if (path.empty()) return path;
  if (path.back() == '/') return path + StagingConsumer::kStagingFileName;
  if (platform::IsDirectory(path)) return path + "/" + StagingConsumer::kStagingFileName;
  return path;
}

}  // namespace

StagingConsumer::StagingConsumer(const std::string& stagingPath, SendTarget target)
    : stagingFile_(StagingFileOf(stagingPath)), target_(std::move(target)), sender_(Send) {}

void StagingConsumer::SetSender(Sender sender) {
  platform::MutexLock lock(sendMutex_);
  // A null sender restores the default Send rather than leaving sender_ empty.
  sender_ = sender ? std::move(sender) : Sender(Send);
}

StagingConsumer::~StagingConsumer() {
  platform::MutexLock lock(queueMutex_);
  // Loading first keeps the records of a staging file not yet read this run; the save below would
  // otherwise overwrite them.
  LoadStagingLocked();
  SaveStaging();
}

void StagingConsumer::AddRecord(std::string record) {
  platform::MutexLock lock(queueMutex_);
  queue_.push_back(std::move(record));
  // Pushing the 1025th entry drops the oldest, so the size never exceeds kCapacity after this
  // line.
  if (queue_.size() > kCapacity) queue_.pop_front();
}

size_t StagingConsumer::QueueSize() const {
  platform::MutexLock lock(queueMutex_);
  return queue_.size();
}

void StagingConsumer::PutBack(const std::deque<std::string>& batch) {
  // Example: with 1010 queued and a failed batch of 30, room is 14; the batch's last 14 records
  // return in front and its first 16 are dropped.
  size_t room = kCapacity > queue_.size() ? kCapacity - queue_.size() : 0;
  size_t keep = std::min(room, batch.size());
  // The newest `keep` records of the batch go back in front, in their original order.
  queue_.insert(queue_.begin(), batch.end() - static_cast<std::ptrdiff_t>(keep), batch.end());
}

void StagingConsumer::EndSendingBy(std::chrono::steady_clock::time_point deadline) {
  platform::MutexLock lock(queueMutex_);
  // Only an earlier deadline replaces the stored one, so a later call can never extend the time
  // left.
  if (!deadline_ || deadline < *deadline_) deadline_ = deadline;
}

void StagingConsumer::Stage() {
  platform::MutexLock lock(queueMutex_);
  LoadStagingLocked();
  SaveStaging();
}

bool StagingConsumer::SendBatch() {
  // Done before the send lock is taken; LoadStaging holds queueMutex_ only for its own duration.
  LoadStaging();
  platform::MutexLock sendLock(sendMutex_);
  std::deque<std::string> batch;
  // Copied so the timeout can be shortened for this batch without touching target_.
  SendTarget target = target_;
  {
    platform::MutexLock lock(queueMutex_);
    size_t n = std::min(queue_.size(), kBatchSize);
    if (n == 0) return true;
    if (deadline_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
      // Past the deadline the batch is refused before anything leaves the queue.
      if (left.count() <= 0) return false;
      // Example: a 5000 ms timeout with 1200 ms left becomes 1200.
      target.timeoutMs = std::min<long>(target.timeoutMs, static_cast<long>(left.count()));
    }
    batch.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    // Kept in inFlight_ so a Stage while the request is out still writes these records.
    inFlight_ = batch;
  }
  bool ok = false;
  try {
    // Reserves two brackets plus each record and one separator per record, a byte more than the
    // text needs.
    size_t length = 2;
    for (const auto& record : batch) length += record.size() + 1;
    std::string text;
    text.reserve(length);
    text.push_back('[');
    for (size_t i = 0; i < batch.size(); ++i) {
      if (i) text.push_back(',');
      text += batch[i];
    }
    text.push_back(']');
    ok = sender_(target, text);
  } catch (const std::exception& e) {
    std::cerr << "Exception when flush failed: (" << e.what() << ") " << std::endl;
    ok = false;
  }
  // A batch that failed, by the collector's answer or by an exception on the way, is not lost: it
  // goes back in front of the queue as far as room allows.
  platform::MutexLock lock(queueMutex_);
  // Cleared under the same lock as PutBack, so Stage never sees the batch both in flight and
  // queued.
  inFlight_.clear();
  if (!ok) PutBack(batch);
  return ok;
}

// The emptiness check and each send take the lock separately, so records added meanwhile are sent
// too before this returns true.
bool StagingConsumer::FlushAll() {
  LoadStaging();
  for (;;) {
    {
      platform::MutexLock lock(queueMutex_);
      if (queue_.empty()) return true;
    }
    if (!SendBatch()) return false;
  }
}

void StagingConsumer::LoadStaging() {
  platform::MutexLock lock(queueMutex_);
  LoadStagingLocked();
}

void StagingConsumer::LoadStagingLocked() {
  // Runs only once per consumer; after that the file is only written.
  if (!loadPending_) return;
  size_t room = kCapacity > queue_.size() ? kCapacity - queue_.size() : 0;
  if (room > 0 && !stagingFile_.empty()) {
    std::ifstream in(stagingFile_, std::ios::binary);  // a missing file contributes nothing
    std::deque<std::string> loaded;
    std::string line;
    while (in && std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Lines not shaped as an object, such as blank or partly written ones, are skipped.
      if (line.empty() || line.front() != '{' || line.back() != '}') continue;
      loaded.push_back(std::move(line));
      // Only the newest `room` lines survive: with room 2 and file lines A, B, C, the queue gets B
      // and C in front of its own records.
      if (loaded.size() > room) loaded.pop_front();
    }
    queue_.insert(queue_.begin(), loaded.begin(), loaded.end());
  }
  // The file is emptied once read so its records are not loaded twice; a full queue takes none of
  // them and the file is still emptied.
  if (!stagingFile_.empty() && platform::PathExists(stagingFile_)) {
    std::ofstream truncate(stagingFile_, std::ios::binary | std::ios::trunc);  // unwritable: nothing to do
  }
  loadPending_ = false;
}

void StagingConsumer::SaveStaging() {
  if (stagingFile_.empty()) return;
  std::string text;
  // In-flight records go first because they are older than every queued one, so the next load
  // restores the original order.
  for (const auto* records : {&inFlight_, &queue_}) {
    for (const auto& record : *records) {
      text += record;
      text.push_back('\n');
    }
  }
  // Replaced atomically so that a crash while saving never leaves half a record behind; a folder that
  // cannot be written simply keeps no staging file.
  platform::AtomicWriteFile(stagingFile_, text);
}

}  // namespace analytics_core
