#include <gtest/gtest.h>

#include <random>

#include "platform/command_line.h"

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  const char* line;
  Args expected;
};

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  const SplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {"prog a b", {"prog", "a", "b"}},
      {"prog  a\t\tb  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" -a", {"C:\\Program Files\\x.exe", "-a"}},
      // The program ends at its closing quote; backslashes are not special in it.
      {"\"a b\"c d", {"a b", "c", "d"}},
      {"C:\\dir\\\"x y", {"C:\\dir\\\"x", "y"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\\\\b", {"p", "a\\\\b"}},        // backslashes not before a quote are literal
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},  // 2n backslashes + quote: n, quoting toggles
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},    // 2n+1 backslashes + quote: n and a literal quote
      {"p \\\"", {"p", "\""}},
      {"p \"a\"\"b\"", {"p", "a\"b"}},  // "" inside quotes gives one quote
      {"p \"\"", {"p", ""}},            // empty quoted argument
      {"p \"unterminated arg", {"p", "unterminated arg"}},
      {"p -instcmd=\"/x=1 /y\"", {"p", "-instcmd=/x=1 /y"}},
      {"p /D=C:\\Program Files\\V", {"p", "/D=C:\\Program", "Files\\V"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(c.line), c.expected) << "line: [" << c.line << "]";
  }
}

TEST(QuoteArgument, SurvivesSplittingForAnyText) {
  std::mt19937 rng(1234);
  const std::string alphabet = "ab \t\\\"=-/";
  for (int round = 0; round < 2000; ++round) {
    Args args = {"prog"};
    std::string line = "prog";
    int count = static_cast<int>(rng() % 4);
    for (int i = 0; i < count; ++i) {
      std::string arg;
      int len = static_cast<int>(rng() % 8);
      for (int j = 0; j < len; ++j) arg.push_back(alphabet[rng() % alphabet.size()]);
      args.push_back(arg);
      line += " " + platform::QuoteArgument(arg);
    }
    ASSERT_EQ(platform::SplitCommandLine(line), args) << "line: [" << line << "]";
  }
}

}  // namespace
