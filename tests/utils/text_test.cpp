#include <gtest/gtest.h>

#include "utils/text.h"

namespace {

TEST(Text, Helpers) {
  EXPECT_EQ(Utils::Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(Utils::Trim(" \t "), "");
  EXPECT_EQ(Utils::ReplaceAll("x${R}y${R}", "${R}", "r"), "xryr");
  EXPECT_EQ(Utils::ReplaceAll("aaa", "a", "aa"), "aaaaaa");  // no rescanning of replaced text
  EXPECT_EQ(Utils::ReplaceAll("abc", "", "z"), "abc");
  EXPECT_TRUE(Utils::StartsWith("Progress=1", "Progress="));
  EXPECT_FALSE(Utils::StartsWith("Pro", "Progress="));
  EXPECT_EQ(Utils::ToDecimal(-42), "-42");
  EXPECT_EQ(Utils::CharCount("中文ab"), 4u);
  EXPECT_EQ(Utils::FromCodePage("\xD6\xD0", 936), "中");
  EXPECT_EQ(Utils::FromCodePage("ok\xFF", 65001), "ok\xEF\xBF\xBD");
}

}  // namespace
