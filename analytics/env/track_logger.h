// The tracker's own log file (separate from the diagnostic trace). It is opened at start-up and closed
// at teardown; a file that cannot be created or opened is not reported and the tracker runs on.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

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
  void Open(const std::string& path);
  void Close();
  std::string path() const;
  bool isOpen() const;

 private:
  mutable std::mutex mutex_;  // guards file_ and path_
  FILE* file_ = nullptr;
  std::string path_;
};

}  // namespace raruze::tracker
