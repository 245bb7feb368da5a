// Properties a caller attaches to chosen event types (such as the installer's A/B test group); every
// event of those types merges them into its property set. A name can be set once; a property set for
// several types shares one value. Not thread-safe: the installer builds one per report.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "analytics/core/value_node.h"
#include "analytics/tracker/ov_types.h"

namespace raruze::tracker {

inline constexpr const char* kAbPropertyName = "ovc_ab";

class OvContextProperties {
 public:
  enum Kind : int32_t { BoolKind = 0, TimeKind = 1, DoubleKind = 2, StringKind = 3, StringListKind = 4 };
  using Value = std::variant<bool, int64_t, double, std::string, std::vector<std::string>>;

  struct Entry {
    Kind kind;
    std::string name;
    std::shared_ptr<const Value> value;
  };

  // Sets the A/B property `ovc_ab` (a string) for the listed event types. Throws OvException
  // "Property[ovc_ab] already exist!" when set before, or "OvEvent[n] overflow!" for a type of 15 or
  // more (entries for the types before it stay).
  void setProperty(const std::vector<OvEventType>& types, const std::string& value);

  // The general form: a property of any kind for the listed types, with the same rules.
  void setProperty(const std::string& name, Kind kind, Value value, const std::vector<OvEventType>& types);

  // The entries of one event type in the order they were added; throws "OvEvent[n] overflow!" for 15+.
  const std::vector<Entry>& getEventProperties(int32_t type) const;

  // Sets every entry of the type in `properties` (replacing same-named ones); true when there was any.
  bool mergeInto(int32_t type, analytics_core::PropertiesNode& properties) const;

  // The A/B rule: empty -> false; more than three bytes, a first byte other than A-Z, or a second or
  // third byte other than A-Z or 0-9 -> OvException; otherwise true.
  static bool isValidABValue(const std::string& value);

 private:
  std::unordered_map<std::string, std::pair<std::shared_ptr<const Value>, Kind>> index_;
  std::array<std::vector<Entry>, kEventTypeCount> lists_;
};

// Text of a time value: "%04d-%02d-%02d %02d:%02d:%02d.%03d" in local time. From 157789440000 on the
// value is milliseconds since 1970-01-01 UTC, below it seconds.
std::string FormatContextTime(int64_t value);

// Splits a time value by the same rule into seconds and milliseconds.
void SplitTimeValue(int64_t value, int64_t& seconds, int32_t& milliseconds);

}  // namespace raruze::tracker
