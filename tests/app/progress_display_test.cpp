// What a silent run prints as its progress: sizes, the plain lines of a log or a pipe, and the bar
// redrawn in place on a terminal.
#include "app/progress_display.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// What `draw` prints on standard output.
std::string Printed(const std::function<void()>& draw) {
  testing::internal::CaptureStdout();
  draw();
  return testing::internal::GetCapturedStdout();
}

TEST(ProgressDisplay, SizesInTheLargestUnitThatFits) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048575, "1024.0 KiB"},
      {1048576, "1.0 MiB"},
      {1073741823, "1024.0 MiB"},
      {1073741824, "1.00 GiB"},
      {5ull << 40, "5120.00 GiB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ProgressDisplay::Size(bytes), text) << bytes;
}

TEST(ProgressDisplay, PlainOutputHasALinePerPhaseAndPerFivePercent) {
  // Each step: percent, phase, bytes, total, and the line it prints ("" for none).
  const struct {
    int percent;
    const char* phase;
    uint64_t bytes, total;
    const char* line;
  } steps[] = {
      {-3, "准备", 0, 0, "  0% 准备\n"},  // held to 0..100
      {0, "下载", 2048, 4096, "  0% 下载  2.0 KiB / 4.0 KiB\n"},
      {4, "下载", 3000, 0, ""},
      {5, "下载", 3072, 0, "  5% 下载  3.0 KiB\n"},
      {9, "下载", 3100, 0, ""},
      {9, "安装", 0, 0, "  9% 安装\n"},  // a new phase
      {13, "安装", 0, 0, ""},
      {99, "安装", 0, 0, " 99% 安装\n"},
      {100, "安装", 0, 0, "100% 安装\n"},
      {140, "安装", 0, 0, ""},  // 100 once
  };
  ProgressDisplay display(false);
  for (const auto& s : steps) {
    std::string printed = Printed([&] { display.Update(s.percent, s.phase, s.bytes, s.total); });
    // The speed may follow the sizes when half a second has passed between two steps.
    std::string expected = s.line;
    if (!expected.empty() && s.bytes > 0 && printed.size() > expected.size()) {
      printed = printed.substr(0, expected.size() - 1) + "\n";
    }
    EXPECT_EQ(printed, expected) << s.percent << " " << s.phase;
  }
  EXPECT_EQ(Printed([&] { display.Finish(); }), "") << "no bar to end";
  EXPECT_EQ(Printed([&] { display.Line("安装目录: /opt/x"); }), "安装目录: /opt/x\n");
}

TEST(ProgressDisplay, ATerminalGetsOneBarRedrawnInPlaceAndEndedBeforeALine) {
  ProgressDisplay display(true);
  const std::string half = "\r\033[K[###############---------------]  50%  下载  1.0 KiB / 2.0 KiB";
  EXPECT_EQ(Printed([&] { display.Update(50, "下载", 1024, 2048); }), half);
  EXPECT_EQ(Printed([&] { display.Update(101, "安装"); }), "\r\033[K[##############################] 100%  安装");
  EXPECT_EQ(Printed([&] { display.Update(1, "安装"); }), "\r\033[K[------------------------------]   1%  安装");
  EXPECT_EQ(Printed([&] { display.Line("done"); }), "\ndone\n");
  EXPECT_EQ(Printed([&] { display.Finish(); }), "") << "the bar was ended by the line";
}

}  // namespace
