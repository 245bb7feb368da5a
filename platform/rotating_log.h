// RotatingLog: the diagnostic trace of the last few runs of a program, one file per run, each held to
// a size. The current run writes "<name>.log"; the runs before it are "<name>.1.log" (the last) up to
// "<name>.<keep-1>.log" (the oldest kept). A run that writes more than the size keeps its first part
// (start-up) and its latest lines, with a line between them saying that lines were left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/mutex.h"

namespace platform {

class RotatingLog {
 public:
  static constexpr int kDefaultRuns = 5;
  static constexpr size_t kDefaultMaxBytes = 1024 * 1024;

  // Nothing happens before the first line.
  RotatingLog(std::string folder, std::string name, int runs = kDefaultRuns, size_t maxBytes = kDefaultMaxBytes);
  ~RotatingLog();
  RotatingLog(const RotatingLog&) = delete;
  RotatingLog& operator=(const RotatingLog&) = delete;

  // Writes one whole line (it should end with '\n'). The first line makes the folder (only the user
  // may enter it), moves the earlier runs' files one place on under the lock file "<name>.lock" (see
  // FileLock: a wait of LockWaitLimitMs() at most, then the files are moved without it and the new
  // file says so), and starts this run's file. Lines that cannot be written are dropped. Any thread; lines never
  // interleave.
  void Write(std::string_view line) EXCLUDES(mutex_);

  // This run's file.
  std::string CurrentPath() const;

 private:
  void Open() REQUIRES(mutex_);

  const std::string folder_;
  const std::string name_;
  const int runs_;
  const size_t maxBytes_;
  const size_t headBytes_;  // the start of a run, kept when the file is cut

  Mutex mutex_;  // guards everything below: a cut and the write after it belong together
  bool opened_ GUARDED_BY(mutex_) = false;
  int fd_ GUARDED_BY(mutex_) = -1;
  size_t size_ GUARDED_BY(mutex_) = 0;
  size_t headEnd_ GUARDED_BY(mutex_) = 0;  // end of the last whole line within the first headBytes_
  bool cut_ GUARDED_BY(mutex_) = false;    // lines have been left out; the head stays as it is
};

}  // namespace platform
