#include "analytics/tracker/ov_context_properties.h"

#include "analytics/tracker/ov_exception.h"

namespace raruze::tracker {
namespace {

constexpr int64_t kMillisecondThreshold = 157789440000LL;  // 0x24BCFBC800

bool IsUpperOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

void SplitTimeValue(int64_t value, int64_t& seconds, int32_t& milliseconds) {
  if (value >= kMillisecondThreshold) {
    seconds = value / 1000;
    milliseconds = static_cast<int32_t>(value % 1000);
  } else {
    seconds = value;
    milliseconds = 0;
  }
}

std::string FormatContextTime(int64_t value) {
  int64_t seconds;
  int32_t milliseconds;
  SplitTimeValue(value, seconds, milliseconds);
  return analytics_core::ValueNode::FormatDateTime(seconds, milliseconds);
}

void OvContextProperties::setProperty(const std::vector<OvEventType>& types, const std::string& value) {
  setProperty(kAbPropertyName, StringKind, value, types);
}

void OvContextProperties::setProperty(const std::string& name, Kind kind, Value value,
                                      const std::vector<OvEventType>& types) {
  if (index_.count(name)) OV_THROW("setProperty", "Property[" + name + "] already exist!");
  auto shared = std::make_shared<const Value>(std::move(value));
  index_.emplace(name, std::make_pair(shared, kind));
  for (OvEventType type : types) {
    if (type < 0 || type >= kEventTypeCount) {
      OV_THROW("setProperty", "OvEvent[" + std::to_string(static_cast<int32_t>(type)) + "] overflow!");
    }
    lists_[type].push_back(Entry{kind, name, shared});
  }
}

const std::vector<OvContextProperties::Entry>& OvContextProperties::getEventProperties(int32_t type) const {
  if (type < 0 || type >= kEventTypeCount) {
    OV_THROW("getEventProperties", "OvEvent[" + std::to_string(type) + "] overflow!");
  }
  return lists_[type];
}

bool OvContextProperties::mergeInto(int32_t type, analytics_core::PropertiesNode& properties) const {
  const auto& entries = getEventProperties(type);
  for (const Entry& entry : entries) {
    const Value& value = *entry.value;
    switch (entry.kind) {
      case BoolKind: properties.SetBool(entry.name, std::get<bool>(value)); break;
      case TimeKind: properties.SetRawString(entry.name, FormatContextTime(std::get<int64_t>(value))); break;
      case DoubleKind: properties.SetNumber(entry.name, std::get<double>(value)); break;
      case StringKind: properties.SetString(entry.name, std::get<std::string>(value)); break;
      case StringListKind: properties.SetList(entry.name, std::get<std::vector<std::string>>(value)); break;
    }
  }
  return !entries.empty();
}

bool OvContextProperties::isValidABValue(const std::string& value) {
  if (value.empty()) return false;
  if (value.size() >= 4) OV_THROW("isValidABValue", "value's length is great than 3.");
  if (!(value[0] >= 'A' && value[0] <= 'Z')) OV_THROW("isValidABValue", "First char is not in A to Z");
  if (value.size() > 1 && !IsUpperOrDigit(value[1])) {
    OV_THROW("isValidABValue", "second char is not in A to Z and 0 to 9");
  }
  if (value.size() > 2 && !IsUpperOrDigit(value[2])) {
    OV_THROW("isValidABValue", "third char is not in A to Z and 0 to 9");
  }
  return true;
}

}  // namespace raruze::tracker
