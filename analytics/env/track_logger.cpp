#include "analytics/env/track_logger.h"

namespace raruze::tracker {

NativeTrackLogger::~NativeTrackLogger() { Close(); }

void NativeTrackLogger::Open(const std::string& path) {
  std::string copy = path;  // made before the lock, so that nothing between TryLock and Unlock throws
  if (!mutex_.TryLock()) return;
  if (copy != path_) {
    if (file_) std::fclose(file_);
    // "a+" creates a missing file empty and keeps an existing one; failure leaves no file open.
    file_ = std::fopen(copy.c_str(), "a+e");
    path_.swap(copy);
  }
  mutex_.Unlock();
}

void NativeTrackLogger::Close() {
  platform::MutexLock lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

std::string NativeTrackLogger::path() const {
  platform::MutexLock lock(mutex_);
  return path_;
}

bool NativeTrackLogger::isOpen() const {
  platform::MutexLock lock(mutex_);
  return file_ != nullptr;
}

}  // namespace raruze::tracker
