// The tracker library's one exception: thrown on invalid input (a missing required field, a value of an
// enumeration without a name, a broken A/B value, a failed start). The wrapper of the process-wide
// tracker catches it around every event operation.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace raruze::tracker {

class OvException : public std::exception {
 public:
  OvException(std::string unit, std::string operation, int line, std::string message)
      : unit_(std::move(unit)), operation_(std::move(operation)), line_(line), message_(std::move(message)) {}

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& unit() const { return unit_; }
  const std::string& operation() const { return operation_; }
  int line() const { return line_; }
  int64_t code() const { return code_; }

 private:
  std::string unit_;
  std::string operation_;
  int line_ = 0;
  int64_t code_ = -1;
  std::string message_;
};

}  // namespace raruze::tracker

// Throws OvException naming this source file, the operation and the line.
#define OV_THROW(operation, message) \
  throw ::raruze::tracker::OvException(__FILE_NAME__, (operation), __LINE__, (message))
