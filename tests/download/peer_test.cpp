// The engines against nginx as a real peer, and a download killed with SIGKILL and started again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/download/engine_fixture.h"

namespace {

using namespace download_testing;

class NginxTest : public ::testing::TestWithParam<int> {};

TEST_P(NginxTest, EngineFetchesAndVerifiesThroughTheRedirect) {
  testing_support::TempDir dir;
  std::string root = dir / "www";
  std::filesystem::create_directories(root);
  std::string scratch = dir / "package.bin";
  std::string md5 = MakeFile(scratch, 4 * 1048576 + 123, 11);
  std::filesystem::create_directories(root + "/" + md5);
  std::filesystem::rename(scratch, root + "/" + md5 + "/package.bin");
  std::filesystem::create_directories(dir / "nginx");
  NginxServer nginx(dir / "nginx", root, "/software/133", "/" + md5 + "/package.bin");
  ASSERT_TRUE(nginx.running()) << testing_support::ReadFile(dir / "nginx/error.log");

  std::string dest = dir / "__Package_Vozizur.exe";
  EventRecorder events;
  auto engine = CreateDownloader(GetParam(), events.Callback(), nginx.Base() + "/software/133", dest);
  engine->Start();
  ASSERT_TRUE(events.WaitForClosings(1));
  engine.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}))
      << "type " << GetParam() << ": " << CodesText(events.Codes());
  EXPECT_EQ(FileMd5(dest), md5);
}

INSTANTIATE_TEST_SUITE_P(Engines, NginxTest, ::testing::Values(1, 2, 3));

// Kills download_run in the middle of a transfer, changes the package behind the same address (same
// length, other bytes, other digest) and runs it again: leftovers of the killed run must be removed,
// never continued or joined, and the new package must verify.
class KillTest : public ::testing::TestWithParam<int> {};

// The first byte a logged GET asked for: the start of its Range, or 0 without one.
long long RangeStart(const std::string& logLine) {
  const std::string key = "\"range\": \"bytes=";
  size_t at = logLine.find(key);
  return at == std::string::npos ? 0 : std::stoll(logLine.substr(at + key.size()));
}

TEST_P(KillTest, RestartAfterSigkillRemovesLeftoversAndVerifies) {
  const int type = GetParam();
  const size_t size = type == 3 ? 20971521 : 4 * 1048576;  // two parts for the segmented engine
  EngineFixture site(size);
  site.Serve("\"trickle_bytes\": 131072, \"trickle_interval\": 0.05");
  std::vector<std::string> leftovers = type == 3 ? std::vector<std::string>{site.dest + "_0", site.dest + "_1"}
                                                 : std::vector<std::string>{site.dest + ".part"};
  {
    ChildProcess run({VOZIZUR_DOWNLOAD_RUN, std::to_string(type), site.Url(), site.dest});
    bool grown = false;
    for (int i = 0; i < 3000 && !grown; ++i) {
      grown = true;
      for (const auto& path : leftovers) grown = grown && SizeOf(path) >= 1048576;
      if (!grown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(grown) << "the transfer did not get going";
    run.Kill(SIGKILL);
    EXPECT_EQ(run.Wait(), 128 + SIGKILL);
  }
  // The killed run started from nothing: the offsets its requests began at are those of a fresh start.
  const std::vector<std::string> killedRun = site.Gets();
  std::set<long long> freshStarts;
  for (const auto& g : killedRun) freshStarts.insert(RangeStart(g));
  for (const auto& path : leftovers) EXPECT_GT(SizeOf(path), 0) << path << " survives the kill";

  std::string oldMd5 = site.md5;
  site.md5 = MakeFile(site.package, size, 99);
  ASSERT_NE(site.md5, oldMd5);
  site.Serve();
  ChildProcess run({VOZIZUR_DOWNLOAD_RUN, std::to_string(type), site.Url(), site.dest});
  std::vector<std::string> lines;
  for (std::string line; run.ReadLine(line);) lines.push_back(line);
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  EXPECT_EQ(run.Wait(), 0) << all;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find("EVENT 1006"), std::string::npos) << all;
    EXPECT_EQ(l.find("EVENT 1005"), std::string::npos) << all;
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "EVENT 1003 0 LibCurl");
  EXPECT_EQ(FileMd5(site.dest), site.md5);
  for (const auto& path : leftovers) EXPECT_EQ(SizeOf(path), -1) << path;
  // The second run asked for every byte again: each of its requests began where a fresh start begins,
  // none at an offset a leftover would have been continued from.
  const std::vector<std::string> gets = site.Gets();
  ASSERT_GT(gets.size(), killedRun.size());
  for (size_t i = killedRun.size(); i < gets.size(); ++i) {
    EXPECT_EQ(freshStarts.count(RangeStart(gets[i])), 1u) << gets[i];
  }
}

INSTANTIATE_TEST_SUITE_P(LibcurlEngines, KillTest, ::testing::Values(1, 3));

}  // namespace
