// The tracker's own log file (separate from the diagnostic trace). It is opened at start-up and closed
// at teardown; a file that cannot be created or opened is not reported and the tracker runs on.
#pragma once

#include <cstdio>
#include <string>

#include "platform/mutex.h"

namespace raruze::tracker {

class TrackLogger {
 public:
  virtual ~TrackLogger() = default;
};

class NativeTrackLogger : public TrackLogger {
 public:
  NativeTrackLogger() = default;
  ~NativeTrackLogger() override;
  NativeTrackLogger(const NativeTrackLogger&) = delete;
  NativeTrackLogger& operator=(const NativeTrackLogger&) = delete;

  // Opens (creating it empty when missing) the file for reading and appending. Nothing happens when
  // `path` is the current one or when another thread is opening at the same moment.
  void Open(const std::string& path) EXCLUDES(mutex_);
  void Close() EXCLUDES(mutex_);
  std::string path() const EXCLUDES(mutex_);
  bool isOpen() const EXCLUDES(mutex_);

 private:
  mutable platform::Mutex mutex_;
  FILE* file_ GUARDED_BY(mutex_) = nullptr;
  std::string path_ GUARDED_BY(mutex_);
};

}  // namespace raruze::tracker
