// Typed values and JSON objects of analytics records. Writing produces the collector's record text:
// no white space, members in ascending byte order of their keys, keys written as they stand (callers
// validate them), strings with the seven escapes \b \t \n \f \r \" \\ and every other byte copied.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace analytics_core {

class ObjectNode;

class ValueNode {
 public:
  enum Type : int32_t { NUMBER = 0, INT = 1, STRING = 2, LIST = 3, DATETIME = 4, BOOL = 5, OBJECT = 6 };

  ValueNode() = default;
  static ValueNode Number(double value);
  static ValueNode Int(int64_t value);
  static ValueNode String(std::string value);
  static ValueNode List(std::vector<std::string> value);
  static ValueNode DateTime(int64_t seconds, int32_t milliseconds);
  static ValueNode Bool(bool value);
  static ValueNode Object(const ObjectNode& value);

  Type type() const { return type_; }
  double number() const { return number_; }
  int64_t integer() const { return integer_; }
  const std::string& text() const { return text_; }
  const std::vector<std::string>& list() const { return list_; }
  int64_t seconds() const { return integer_; }
  int32_t milliseconds() const { return millis_; }
  bool boolean() const { return boolean_; }
  const ObjectNode* object() const { return object_.get(); }

  // Appends the value's record text.
  void Write(std::string& out) const;

  // Appends `text` as a JSON string with the record's escapes.
  static void WriteString(std::string_view text, std::string& out);

  // "%04d-%02d-%02d %02d:%02d:%02d.%03d" in local time (without quotes).
  static std::string FormatDateTime(int64_t seconds, int32_t milliseconds);

 private:
  Type type_ = INT;
  double number_ = 0;
  int64_t integer_ = 0;  // INT value, or DATETIME seconds
  int32_t millis_ = 0;
  bool boolean_ = false;
  std::string text_;
  std::vector<std::string> list_;
  std::shared_ptr<const ObjectNode> object_;  // copied on write, shared on copy
};

// An ordered map of unique keys to values. Not thread-safe.
class ObjectNode {
 public:
  virtual ~ObjectNode() = default;

  void SetNumber(const std::string& key, double value) { members_[key] = ValueNode::Number(value); }
  void SetInt(const std::string& key, int64_t value) { members_[key] = ValueNode::Int(value); }
  void SetBool(const std::string& key, bool value) { members_[key] = ValueNode::Bool(value); }
  void SetList(const std::string& key, std::vector<std::string> value) {
    members_[key] = ValueNode::List(std::move(value));
  }
  void SetDateTime(const std::string& key, int64_t seconds, int32_t milliseconds) {
    members_[key] = ValueNode::DateTime(seconds, milliseconds);
  }
  // Stores a string without any check (record members built by the core itself).
  void SetRawString(const std::string& key, std::string value) { members_[key] = ValueNode::String(std::move(value)); }
  // Sets an object-valued member.
  virtual void SetObject(const std::string& key, const ObjectNode& value) { members_[key] = ValueNode::Object(value); }

  const ValueNode* Find(const std::string& key) const;
  bool Remove(const std::string& key) { return members_.erase(key) > 0; }
  bool Empty() const { return members_.empty(); }
  size_t Size() const { return members_.size(); }
  const std::map<std::string, ValueNode>& members() const { return members_; }

  // Copies every member of `other` over this object, replacing same-named members.
  void Merge(const ObjectNode& other);

  void Write(std::string& out) const;
  std::string ToString() const;

 protected:
  std::map<std::string, ValueNode> members_;
};

// True when the bytes are made only of tab, LF, CR, printable ASCII and well-formed UTF-8 sequences
// (no overlong forms, no surrogates, nothing above U+10FFFF, no truncated sequence).
bool IsValidUtf8Property(std::string_view bytes);

// Property sets of records: string values are checked, objects are never nested.
class PropertiesNode : public ObjectNode {
 public:
  static constexpr size_t kMaxStringBytes = 8192;

  // Stores the string when it has at most 8192 bytes and passes the UTF-8 rule; otherwise writes the
  // reason to standard error, stores nothing and returns false.
  bool SetString(const std::string& key, const std::string& value);
  bool SetString(const std::string& key, const char* value) { return SetString(key, std::string(value ? value : "")); }
  void SetObject(const std::string&, const ObjectNode&) override {}
};

}  // namespace analytics_core
