#include "analytics/core/value_node.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <locale>
#include <sstream>

namespace analytics_core {

ValueNode ValueNode::Number(double value) {
  ValueNode v;
  v.type_ = NUMBER;
  v.number_ = value;
  return v;
}
ValueNode ValueNode::Int(int64_t value) {
  ValueNode v;
  v.type_ = INT;
  v.integer_ = value;
  return v;
}
ValueNode ValueNode::String(std::string value) {
  ValueNode v;
  v.type_ = STRING;
  v.text_ = std::move(value);
  return v;
}
ValueNode ValueNode::List(std::vector<std::string> value) {
  ValueNode v;
  v.type_ = LIST;
  v.list_ = std::move(value);
  return v;
}
ValueNode ValueNode::DateTime(int64_t seconds, int32_t milliseconds) {
  ValueNode v;
  v.type_ = DATETIME;
  v.integer_ = seconds;
  v.millis_ = milliseconds;
  return v;
}
ValueNode ValueNode::Bool(bool value) {
  ValueNode v;
  v.type_ = BOOL;
  v.boolean_ = value;
  return v;
}
ValueNode ValueNode::Object(const ObjectNode& value) {
  ValueNode v;
  v.type_ = OBJECT;
  auto copy = std::make_shared<ObjectNode>();
  copy->Merge(value);
  v.object_ = std::move(copy);
  return v;
}

void ValueNode::WriteString(std::string_view text, std::string& out) {
  out.push_back('"');
  for (char c : text) {
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
}

std::string ValueNode::FormatDateTime(int64_t seconds, int32_t milliseconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  localtime_r(&t, &local);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(milliseconds));
  return buffer;
}

void ValueNode::Write(std::string& out) const {
  switch (type_) {
    case NUMBER: {
      // A NaN or an infinity has no JSON form; written as stream text it would make the collector reject
      // the whole batch of up to 30 records, so it goes out as null.
      if (!std::isfinite(number_)) {
        out += "null";
        break;
      }
      std::ostringstream stream;
      stream.imbue(std::locale::classic());  // a decimal point whatever the process locale says
      stream << number_;
      out += stream.str();
      break;
    }
    case INT: out += std::to_string(integer_); break;
    case STRING: WriteString(text_, out); break;
    case LIST:
      out.push_back('[');
      for (size_t i = 0; i < list_.size(); ++i) {
        if (i) out.push_back(',');
        WriteString(list_[i], out);
      }
      out.push_back(']');
      break;
    case DATETIME:
      out.push_back('"');
      out += FormatDateTime(integer_, millis_);
      out.push_back('"');
      break;
    case BOOL: out += boolean_ ? "true" : "false"; break;
    case OBJECT:
      if (object_)
        object_->Write(out);
      else
        out += "{}";
      break;
  }
}

const ValueNode* ObjectNode::Find(const std::string& key) const {
  auto it = members_.find(key);
  return it == members_.end() ? nullptr : &it->second;
}

void ObjectNode::Merge(const ObjectNode& other) {
  for (const auto& [key, value] : other.members_) members_[key] = value;
}

void ObjectNode::Write(std::string& out) const {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : members_) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('"');
    out += key;
    out += "\":";
    value.Write(out);
  }
  out.push_back('}');
}

std::string ObjectNode::ToString() const {
  std::string out;
  Write(out);
  return out;
}

bool IsValidUtf8Property(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size(), i = 0;
  auto cont = [&](size_t at, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return at < n && p[at] >= lo && p[at] <= hi;
  };
  while (i < n) {
    unsigned char c = p[i];
    if (c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E)) {
      i += 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(i + 1)) return false;
      i += 2;
    } else if (c == 0xE0) {
      if (!cont(i + 1, 0xA0, 0xBF) || !cont(i + 2)) return false;
      i += 3;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      if (!cont(i + 1) || !cont(i + 2)) return false;
      i += 3;
    } else if (c == 0xED) {
      if (!cont(i + 1, 0x80, 0x9F) || !cont(i + 2)) return false;
      i += 3;
    } else if (c == 0xF0) {
      if (!cont(i + 1, 0x90, 0xBF) || !cont(i + 2) || !cont(i + 3)) return false;
      i += 4;
    } else if (c >= 0xF1 && c <= 0xF3) {
      if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
      i += 4;
    } else if (c == 0xF4) {
      if (!cont(i + 1, 0x80, 0x8F) || !cont(i + 2) || !cont(i + 3)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

bool PropertiesNode::SetString(const std::string& key, const std::string& value) {
  if (value.size() > kMaxStringBytes) {
    std::cerr << "String property '" << key << "' is too long, value: " << value << std::endl;
    return false;
  }
  if (!IsValidUtf8Property(value)) {
    std::cerr << "String property '" << key << "' is not valid UTF-8 string, value: " << value << std::endl;
    return false;
  }
  members_[key] = ValueNode::String(value);
  return true;
}

}  // namespace analytics_core
