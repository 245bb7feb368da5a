#include "core/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::vector<std::string_view>& reads) {
  std::vector<std::string> lines;
  LineSplitter splitter;
  auto sink = [&](std::string_view line) { lines.emplace_back(line); };
  for (std::string_view read : reads) splitter.Feed(read, sink);
  splitter.Finish(sink);
  return lines;
}

}  // namespace

TEST(LineSplitter, GivesWholeLinesHoweverTheStreamIsCut) {
  using namespace std::string_literals;
  const std::string stream = "Progress=0.25\r\nMessage=a\0b\nEncode=UTF8\n\n\0\nError=x\nState=Success"s;
  const std::vector<std::string> expected = {"Progress=0.25\r", "Message=a",    "Encode=UTF8", "", "",
                                             "Error=x",         "State=Success"};
  ASSERT_EQ(Split({stream}), expected);
  // Every way of cutting the stream into three reads (empty reads included).
  for (size_t a = 0; a <= stream.size(); ++a) {
    for (size_t b = a; b <= stream.size(); ++b) {
      std::string_view s(stream);
      EXPECT_EQ(Split({s.substr(0, a), s.substr(a, b - a), s.substr(b)}), expected) << "cut at " << a << ", " << b;
    }
  }
}

TEST(LineSplitter, KeepsTheStartOfAnEndlessLineAndGoesOnAfterIt) {
  std::string huge(3 * LineSplitter::kMaxLineBytes, 'v');
  std::vector<std::string_view> reads;
  for (size_t i = 0; i < huge.size(); i += 1000) reads.push_back(std::string_view(huge).substr(i, 1000));
  reads.push_back("\nState=Fail\n");
  auto lines = Split(reads);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], huge.substr(0, LineSplitter::kMaxLineBytes));
  EXPECT_EQ(lines[1], "State=Fail");
}

TEST(LineSplitter, NothingPendingGivesNoLineAtTheEnd) {
  EXPECT_TRUE(Split({}).empty());
  EXPECT_TRUE(Split({"", ""}).empty());
  EXPECT_EQ(Split({"a\n"}), std::vector<std::string>{"a"});
}
