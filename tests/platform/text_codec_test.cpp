#include <gtest/gtest.h>

#include "platform/text_codec.h"

namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(DecodeToUtf8, ConvertsGbk) {
  // "中文" in GBK.
  EXPECT_EQ(platform::DecodeToUtf8("\xD6\xD0\xCE\xC4", "GBK"), "中文");
  EXPECT_EQ(platform::DecodeToUtf8("\xD6\xD0\xCE\xC4", platform::CharsetOfCodePage(936)), "中文");
}

TEST(DecodeToUtf8, ReplacesEachInvalidByteAndGoesOn) {
  struct Case {
    std::string bytes;
    std::string charset;
    std::string expected;
  } cases[] = {
      {"a\xFF"
       "b",
       "UTF-8", "a" + kFffd + "b"},
      {"\xC3", "UTF-8", kFffd},  // cut sequence at the end
      {"\xE4\xB8"
       "x",
       "UTF-8", kFffd + kFffd + "x"},                                // cut sequence in the middle
      {"\xC0\xAF", "UTF-8", kFffd + kFffd},                          // overlong
      {"\xED\xA0\x80", "UTF-8", kFffd + kFffd + kFffd},              // surrogate
      {"\xF4\x90\x80\x80", "UTF-8", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"ok\xD6", "GBK", "ok" + kFffd},                               // GBK lead byte without its trail
      {"\xD6\xD0\xFF\xCE\xC4", "GBK", "中" + kFffd + "文"},
      {"\x80", "NO-SUCH-CHARSET", kFffd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DecodeToUtf8(c.bytes, c.charset), c.expected)
        << c.charset << " input of " << c.bytes.size() << " bytes";
  }
}

TEST(EncodeFromUtf8, FailsOnTextTheTargetCannotHold) {
  std::string out;
  EXPECT_TRUE(platform::EncodeFromUtf8("中文", "GBK", out));
  EXPECT_EQ(out, "\xD6\xD0\xCE\xC4");
  EXPECT_FALSE(platform::EncodeFromUtf8("中文", "ISO-8859-1", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(platform::EncodeFromUtf8("bad\xFF", "UTF-8", out));
}

TEST(CodePoints, CountAndPrefixWholeCharacters) {
  EXPECT_EQ(platform::CodePointCount("a中b"), 3u);
  EXPECT_EQ(platform::CodePointPrefix("a中b", 2), "a中");
  EXPECT_EQ(platform::CodePointPrefix("a中b", 0), "");
  EXPECT_EQ(platform::CodePointPrefix("ab", 9), "ab");
}

}  // namespace
