#include "analytics/env/track_logger.h"

namespace raruze::tracker {

NativeTrackLogger::~NativeTrackLogger() { Close(); }

void NativeTrackLogger::Open(const std::string& path) {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || path == path_) return;
  if (file_) std::fclose(file_);
  // "a+" creates a missing file empty and keeps an existing one; failure leaves no file open.
  file_ = std::fopen(path.c_str(), "a+e");
  path_ = path;
}

void NativeTrackLogger::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

std::string NativeTrackLogger::path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

bool NativeTrackLogger::isOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_ != nullptr;
}

}  // namespace raruze::tracker
