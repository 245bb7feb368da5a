/*
 * Pins down the exact text that PropertiesNode, ObjectNode and ValueNode write for records. It
 * covers key order, number, boolean and list forms, string escapes, local date-times and
 * non-finite numbers. It also checks the rules SetString enforces on property values, a
 * byte-length limit and a UTF-8 check, where a rejected value is reported on standard error and
 * not stored.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "analytics/core/value_node.h"
#include "tests/support/temp_dir.h"

using analytics_core::IsValidUtf8Property;
using analytics_core::PropertiesNode;
using analytics_core::ValueNode;

// Keys are sorted by byte value, not insertion order: '$' (0x24) comes before 'a' (0x61) and 'b'.
TEST(RecordWriting, MembersAreWrittenInByteOrderOfTheirKeys) {
  PropertiesNode p;
  p.SetString("b", "2");
  p.SetString("a", "1");
  p.SetString("$x", "0");
  EXPECT_EQ(p.ToString(), R"({"$x":"0","a":"1","b":"2"})");
}

TEST(RecordWriting, ValuesOfEveryKindHaveTheirFixedForm) {
  PropertiesNode p;
  p.SetNumber("n", 3.5);
  p.SetNumber("big", 1234567.0);
  p.SetInt("i", -42);
  p.SetBool("t", true);
  p.SetBool("f", false);
  p.SetList("l", {"x", "y\"z"});
  // Doubles get six significant digits, so 1234567.0 becomes 1.23457e+06 while 3.5 stays exact.
  // Integers are exact, and list items are escaped like strings.
  EXPECT_EQ(p.ToString(), R"({"big":1.23457e+06,"f":false,"i":-42,"l":["x","y\"z"],"n":3.5,"t":true})");
}

TEST(RecordWriting, StringsGetTheSevenEscapesAndNothingElse) {
  std::string out;
  // Only tab, quote, backslash, newline, CR, backspace and form feed are escaped. '/', the control
  // byte 0x01 and UTF-8 bytes pass through unchanged.
  ValueNode::WriteString("a\tb\"c\\d\ne\rf\bg\fh/\x01\xC3\xA9", out);
  EXPECT_EQ(out, "\"a\\tb\\\"c\\\\d\\ne\\rf\\bg\\fh/\x01\xC3\xA9\"");
}

TEST(RecordWriting, DateTimeIsLocalTimeWithMillisecondsInQuotes) {
  // A zone eight hours east of UTC, where 1700000000 (22:13:20 UTC) is the next morning.
  testing_support::ScopedEnv zone("TZ", "CST-8");
  // tzset makes the C library reread TZ after the scoped change. POSIX inverts the sign, so CST-8
  // is eight hours ahead of UTC.
  tzset();
  std::string out;
  ValueNode::DateTime(1700000000, 250).Write(out);
  EXPECT_EQ(out, "\"2023-11-15 06:13:20.250\"");
  std::string early;
  // 22 hours earlier is 00:13:20 UTC, which is 08:13:20 local on the previous day. The 5 ms is
  // zero-padded to ".005".
  ValueNode::DateTime(1700000000 - 22 * 3600, 5).Write(early);
  EXPECT_EQ(early, "\"2023-11-14 08:13:20.005\"");
}

TEST(RecordWriting, NonFiniteNumbersAreWrittenAsNullSoTheBatchStaysJson) {
  PropertiesNode p;
  p.SetNumber("a", std::nan(""));
  p.SetNumber("b", INFINITY);
  // NaN and infinity have no JSON form, so each is written as null.
  EXPECT_EQ(p.ToString(), R"({"a":null,"b":null})");
}

TEST(RecordWriting, PropertiesNeverNestObjects) {
  PropertiesNode inner;
  inner.SetInt("x", 1);
  PropertiesNode p;
  // SetObject on a property set is ignored, leaving it empty; an ObjectNode record nests the
  // object.
  p.SetObject("o", inner);
  EXPECT_TRUE(p.Empty());
  analytics_core::ObjectNode record;
  record.SetObject("o", inner);
  EXPECT_EQ(record.ToString(), R"({"o":{"x":1}})");
}

TEST(PropertyStrings, LengthLimitIs8192Bytes) {
  PropertiesNode p;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(p.SetString("ok", std::string(8192, 'a')));
  // 8192 bytes is accepted; one more is rejected, logged and not stored.
  EXPECT_FALSE(p.SetString("long", std::string(8193, 'a')));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("String property 'long' is too long, value: "), std::string::npos) << err;
  EXPECT_NE(p.Find("ok"), nullptr);
  EXPECT_EQ(p.Find("long"), nullptr);
}

TEST(PropertyStrings, InvalidUtf8IsRejectedWithItsMessage) {
  PropertiesNode p;
  testing::internal::CaptureStderr();
  // Control bytes other than tab, CR and LF count as invalid, even though 0x01 is valid UTF-8.
  EXPECT_FALSE(p.SetString("k", "a\x01"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("String property 'k' is not valid UTF-8 string, value: "), std::string::npos) << err;
  EXPECT_EQ(p.Find("k"), nullptr);
}

// Rejects overlong forms, surrogates, code points above U+10FFFF, lead byte F5, truncation and
// lone continuation bytes. The valid rows sit at the edges: E0 A0 80 is the first three-byte form,
// ED 9F BF is just below the surrogates, and F4 8F BF BF is U+10FFFF.
TEST(PropertyStrings, Utf8RuleTable) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII ~", true},
      {"\t\r\n", true},
      {"\x01", false},
      {"\x7F", false},
      {"\xC3\xA9", true},       // é
      {"\xC0\xAF", false},      // overlong
      {"\xC1\xBF", false},      // overlong
      {"\xE4\xB8\x8B", true},   // 下
      {"\xE0\x80\xAF", false},  // overlong 3-byte
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xED\xA0\x80", false},  // surrogate
      {"\xEF\xBF\xBD", true},
      {"\xF0\x9F\x98\x80", true},   // emoji
      {"\xF0\x8F\xBF\xBF", false},  // overlong 4-byte
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE4\xB8", false},  // truncated at the end
      {"\x80", false},      // lone continuation
  };
  for (const auto& c : cases) {
    // PrintToString escapes the raw bytes, so a failing case is readable in the output.
    EXPECT_EQ(IsValidUtf8Property(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}
