// Captures the diagnostic lines written while the object lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_sink.h"

namespace testing_support {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();

  std::vector<std::string> Lines() const;
  // Lines whose text after the prefix's "): " contains `needle`.
  bool Contains(const std::string& needle) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  platform::DebugSink previous_;
};

}  // namespace testing_support
