// The installer's trace file: the last runs kept, each held to its size, whole lines from any thread.
#include "platform/rotating_log.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/debug_sink.h"
#include "platform/file_system.h"
#include "tests/support/temp_dir.h"

using namespace testing_support;

namespace {

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(RotatingLog, KeepsTheLastFiveRunsNewestFirst) {
  TempDir dir;
  std::string folder = dir / "state/Vozizur";
  for (int run = 1; run <= 7; ++run) {
    platform::RotatingLog log(folder, "installer");
    log.Write("run " + std::to_string(run) + "\n");
  }
  EXPECT_EQ(ReadFile(folder + "/installer.log"), "run 7\n");
  for (int older = 1; older <= 4; ++older) {
    EXPECT_EQ(ReadFile(folder + "/installer." + std::to_string(older) + ".log"),
              "run " + std::to_string(7 - older) + "\n");
  }
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 5u);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder + "/installer.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RotatingLog, NothingIsMadeOrMovedBeforeTheFirstLine) {
  TempDir dir;
  { platform::RotatingLog log(dir / "Vozizur", "installer"); }
  EXPECT_FALSE(platform::PathExists(dir / "Vozizur"));
}

TEST(RotatingLog, ALongRunKeepsItsStartAndItsLatestLinesUnderTheSize) {
  TempDir dir;
  const size_t max = 4096;
  {
    platform::RotatingLog log(dir.path(), "installer", 5, max);
    for (int i = 0; i < 1000; ++i) {
      char line[64];
      std::snprintf(line, sizeof(line), "line %04d of the run\n", i);
      log.Write(line);
    }
  }
  std::string text = ReadFile(dir / "installer.log");
  EXPECT_LE(text.size(), max);
  std::vector<std::string> lines = LinesOf(text);
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "line 0000 of the run");
  EXPECT_EQ(lines.back(), "line 0999 of the run");
  size_t notes = 0;
  for (const std::string& l : lines) notes += l.find("earlier lines left out") != std::string::npos;
  EXPECT_EQ(notes, 1u) << text;
  for (const std::string& l : lines) {
    EXPECT_TRUE(l.starts_with("line ") || l.starts_with("... ")) << "a broken line: " << l;
  }
}

TEST(RotatingLog, LinesOfTwoThreadsStayWhole) {
  TempDir dir;
  {
    platform::RotatingLog log(dir.path(), "installer");
    auto writer = [&log](char c) {
      for (int i = 0; i < 500; ++i) log.Write(std::string(100, c) + "\n");
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
  }
  std::vector<std::string> lines = LinesOf(ReadFile(dir / "installer.log"));
  EXPECT_EQ(lines.size(), 1000u);
  for (const std::string& l : lines) {
    EXPECT_TRUE(l == std::string(100, 'a') || l == std::string(100, 'b')) << l;
  }
}

TEST(DebugDestination, TheEnvironmentVariableNamesTheDestination) {
  using Kind = platform::DebugDestination::Kind;
  const platform::DebugDestination fallback{Kind::kRotatingLog, "/state/Vozizur"};
  const struct {
    const char* value;  // nullptr: unset
    Kind kind;
    std::string path;
  } cases[] = {
      {nullptr, Kind::kRotatingLog, "/state/Vozizur"},
      {"", Kind::kRotatingLog, "/state/Vozizur"},
      {"stderr", Kind::kStderr, ""},
      {"off", Kind::kNone, ""},
      {"/tmp/trace.txt", Kind::kFile, "/tmp/trace.txt"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ScopedEnv> env;
    if (c.value != nullptr) {
      env = std::make_unique<ScopedEnv>("VOZIZUR_DEBUG_LOG", c.value);
    } else {
      env = std::make_unique<ScopedEnv>("VOZIZUR_DEBUG_LOG", "");
      ::unsetenv("VOZIZUR_DEBUG_LOG");
    }
    platform::DebugDestination d = platform::DebugDestinationFromEnvironment(fallback);
    EXPECT_EQ(d.kind, c.kind) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(d.path, c.path) << (c.value ? c.value : "(unset)");
  }
}
