#include "platform/rotating_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/file_system.h"
#include "platform/posix_io.h"

namespace platform {
namespace {

bool MakeFolders(const std::string& folder) {
  if (IsDirectory(folder)) return true;
  std::string parent = ParentFolder(folder);
  if (parent != folder && !MakeFolders(parent)) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || IsDirectory(folder);
}

}  // namespace

RotatingLog::RotatingLog(std::string folder, std::string name, int runs, size_t maxBytes)
    : folder_(std::move(folder)),
      name_(std::move(name)),
      runs_(runs < 1 ? 1 : runs),
      maxBytes_(maxBytes),
      headBytes_(maxBytes / 8) {}

RotatingLog::~RotatingLog() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RotatingLog::CurrentPath() const { return folder_ + "/" + name_ + ".log"; }

void RotatingLog::Open() {
  opened_ = true;
  if (!MakeFolders(folder_)) return;
  // Two programs starting at once must not both move the same files. The lock is a file of the user's
  // own, and its wait is bounded: without it the files are moved all the same, and the trace says so.
  FileLock lock(folder_ + "/" + name_ + ".lock");
  auto path = [this](int run) {
    return run == 0 ? CurrentPath() : folder_ + "/" + name_ + "." + std::to_string(run) + ".log";
  };
  // The oldest kept run goes; a file that is not there is no failure.
  ::unlink(path(runs_ - 1).c_str());
  for (int run = runs_ - 2; run >= 0; --run) ::rename(path(run).c_str(), path(run + 1).c_str());
  fd_ = ::open(CurrentPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ >= 0 && !lock.held()) {
    std::string note = "... the runs before were moved on without their lock: " + lock.problem() + " ...\n";
    if (posix::WriteAll(fd_, note.data(), note.size())) size_ += note.size();
  }
}

void RotatingLog::Write(std::string_view line) {
  MutexLock lock(mutex_);
  if (!opened_) Open();
  if (fd_ < 0) return;
  if (size_ + line.size() > maxBytes_ && size_ > headEnd_) {
    // The start of the run and its latest lines tell most; the middle goes.
    if (::ftruncate(fd_, static_cast<off_t>(headEnd_)) == 0) {
      size_ = headEnd_;
      cut_ = true;
      char note[160];
      int n =
          std::snprintf(note, sizeof(note),
                        "... earlier lines left out here: the trace of a run is kept under %zu bytes ...\n", maxBytes_);
      if (n > 0 && posix::WriteAll(fd_, note, static_cast<size_t>(n))) size_ += static_cast<size_t>(n);
    }
  }
  if (size_ + line.size() > maxBytes_) return;  // a single line longer than the file may be
  if (!posix::WriteAll(fd_, line.data(), line.size())) return;
  size_ += line.size();
  if (!cut_ && size_ <= headBytes_) headEnd_ = size_;
}

}  // namespace platform
