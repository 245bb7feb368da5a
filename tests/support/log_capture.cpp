#include "tests/support/log_capture.h"

namespace testing_support {

LogCapture::LogCapture() {
  previous_ = platform::SetDebugSink([this](std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line);
  });
}

LogCapture::~LogCapture() { platform::SetDebugSink(std::move(previous_)); }

std::vector<std::string> LogCapture::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool LogCapture::Contains(const std::string& needle) const {
  for (const std::string& line : Lines()) {
    if (line.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace testing_support
