// User-profile records: each supported property name has one fixed profile operation (set once,
// increment or set); the record goes to the recording core with its current distinct id. Unsupported
// names and operations that do not fit the value throw OvException.
#pragma once

#include <cstdint>
#include <string>

namespace raruze::tracker {

class NativeUserTracker {
 public:
  enum Operation { SetOnce, Increment, Set, NotSupported };

  // The operation of a property name (the table is built once, then read-only).
  static Operation operationOf(const std::string& name);

  static void ProfileUserPropertyString(const std::string& name, const std::string& value);
  static void ProfileUserPropertyNumber(const std::string& name, int32_t value);
  // The consumption amount (always the property `ov_consumption`).
  static void ProfileUserPropertyNumber(double consumption);
  // `time`: milliseconds since 1970 from 157789440000 on, else seconds.
  static void ProfileUserPropertyDateTime(const std::string& name, int64_t time);
};

}  // namespace raruze::tracker
