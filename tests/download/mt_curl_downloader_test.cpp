#include "download/mt_curl_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <unistd.h>

#include "platform/random_access_file.h"
#include "tests/download/engine_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace download_testing;

TEST(SegmentedPlan, PartSizesAroundTwentyMebibytes) {
  struct Case {
    int32_t length;
    std::vector<int32_t> sizes;
  } cases[] = {
      {256, {256}},
      {20971519, {20971519}},
      {20971520, {10485760, 10485760}},
      {20971521, {10485760, 10485761}},
      {1073741825, {536870912, 536870913}},
  };
  for (const auto& c : cases) EXPECT_EQ(CMTCurlDownloader::PartSizes(c.length), c.sizes) << c.length;
}

TEST(SegmentedPlan, PartFilesAreTheDestinationFollowedByTheIndex) {
  EXPECT_EQ(CMTCurlDownloader::PartPath("/d/__Package_Vozizur.exe", 1), "/d/__Package_Vozizur.exe_1");
}

class SegmentedTest : public EngineTest<CMTCurlDownloader> {
 protected:
  explicit SegmentedTest(size_t size = 1500000) : EngineTest(size) {}
  std::vector<std::string> Ranges() const {
    std::vector<std::string> ranges;
    for (const auto& g : Gets()) {
      size_t at = g.find("\"range\": \"");
      ranges.push_back(at == std::string::npos ? "" : g.substr(at + 10, g.find('"', at + 10) - at - 10));
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
  }
};

class TwoPartTest : public SegmentedTest {
 protected:
  TwoPartTest() : SegmentedTest(20971521) {}
};

TEST_F(TwoPartTest, FetchesTwoRangesJoinsAndVerifies) {
  Serve();
  testing_support::LogCapture log;
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(events.Last().text, "LibCurl");
  EXPECT_EQ(FileMd5(dest), md5);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes=0-10485759", "bytes=10485760-20971520"}));
  EXPECT_EQ(SizeOf(dest + "_0"), -1);
  EXPECT_EQ(SizeOf(dest + "_1"), -1);
  EXPECT_TRUE(log.Contains("Download File Length 20971521"));
  EXPECT_TRUE(log.Contains("partPath::" + dest + "_1"));
  EXPECT_TRUE(log.Contains("finish recv"));
  for (double p : events.Progress()) {
    EXPECT_GT(p, 0.0);
    EXPECT_LE(p, 1.0);
  }
}

TEST_F(TwoPartTest, WholeFileAnswerToARangeNeverReachesAPartFile) {
  // A server that ignores ranges answers part 1 with the package from its first byte. Those bytes
  // belong to part 0: they must not be written as part 1, or the restart would join a wrong package
  // (and, without a digest to check, report it as a success).
  ServeWithoutDigest("\"ranges\": false");
  EventRecorder events;
  ASSERT_TRUE(RunWithRestart(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}))
      << CodesText(events.Codes());
  EXPECT_EQ(events.Last().value, static_cast<double>(CURLE_WRITE_ERROR));
  EXPECT_EQ(SizeOf(dest), -1);
}

TEST_F(TwoPartTest, JoinsThroughABufferWhereTheFileSystemRefusesToCopyByItself) {
  platform::RefuseInKernelCopyForTesting(true);
  Serve();
  testing_support::LogCapture log;
  EventRecorder events;
  bool closed = Run(events);
  platform::RefuseInKernelCopyForTesting(false);
  ASSERT_TRUE(closed);
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(FileMd5(dest), md5);
  EXPECT_EQ(SizeOf(dest + "_1"), -1);
  EXPECT_TRUE(log.Contains("partPath::" + dest + "_1"));
}

TEST_F(TwoPartTest, JoinFailingAfterPartOneWasCopiedAndDiscardedStartsTheRestartFromNothing) {
  // The join discards part 1 step by step as it copies it; when the rename then fails, neither part
  // may be continued by the restart (part 1 reads as zeros there, part 0 holds the joined bytes).
  std::filesystem::create_directories(dest);
  testing_support::WriteFile(dest + "/keep", "x");
  Serve();
  EventRecorder events;
  auto engine = Make(events);
  int64_t partBytesAtRetry = -1;
  events.onEvent = [&](const Event& e) {
    if (e.code != DL_CODE_RETRY) return;
    partBytesAtRetry = std::max<int64_t>(SizeOf(dest + "_0"), 0) + std::max<int64_t>(SizeOf(dest + "_1"), 0);
    std::filesystem::remove_all(dest);  // the restart finds the name free
    engine->Start();
  };
  engine->Start();
  ASSERT_TRUE(events.WaitForClosings(2));
  engine.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_SUCCESS}))
      << CodesText(events.Codes());
  EXPECT_EQ(partBytesAtRetry, 0);
  EXPECT_EQ(FileMd5(dest), md5);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes=0-10485759", "bytes=0-10485759", "bytes=10485760-20971520",
                                                "bytes=10485760-20971520"}));
}

// Without a digest in the URL only the join's check of each part's size stands between a part file that
// is short of its range and a "successful" wrong package.
TEST_F(TwoPartTest, APartShortOfItsRangeFromTheServerNeverBecomesThePackage) {
  // The length answered is the planned one; the file served is 1000 bytes shorter, so part 1's range
  // is answered completely but cut at the file's end.
  MakeFile(package, 20971521 - 1000, 3);
  ServeWithoutDigest("\"head_size\": 20971521");
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY})) << CodesText(events.Codes());
  EXPECT_EQ(SizeOf(dest), -1);
}

TEST_F(TwoPartTest, APartFileCutAfterItsTransferEndedNeverBecomesThePackage) {
  // Part 0 completes while part 1 stands still; then part 0's file loses its second half (a write
  // lost, a disk that filled): the join must not put part 1 behind a hole.
  ServeWithoutDigest("\"faults_from\": 10485760, \"stall_after\": 3000000, \"stall_seconds\": 30");
  EventRecorder events;
  auto engine = Make(events);
  engine->Start();
  for (int i = 0; i < 3000 && !(SizeOf(dest + "_0") == 10485760 && SizeOf(dest + "_1") >= 2097152); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(SizeOf(dest + "_0"), 10485760) << "part 0 did not complete";
  ASSERT_EQ(truncate((dest + "_0").c_str(), 5242880), 0);
  ASSERT_TRUE(events.WaitForClosings(1));
  engine.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY})) << CodesText(events.Codes());
  EXPECT_EQ(SizeOf(dest), -1);
}

// Part 1 stands still after 3000000 bytes until the library abandons the transfer
// (CURLE_OPERATION_TIMEDOUT after 5 s); the part thread then continues it. Meanwhile part 0 is complete,
// and the completion thread has digested part 0 and what part 1's file holds: at least 2 MiB, the rest
// waiting in the part's write buffer (1 MiB).
class StalledSecondPartTest : public TwoPartTest {
 protected:
  static constexpr int64_t kPart0 = 10485760, kHeld = 2097152;
  void SetUp() override { Serve("\"faults_from\": 10485760, \"stall_after\": 3000000, \"stall_seconds\": 30"); }
  // Waits (safety limit 30 s) until part 1's file holds what arrived before the stall and has not
  // grown for half a second (the completion thread, which looks every 20 ms, has then caught up with
  // it); its size.
  int64_t WaitForStall() const {
    int64_t size = -1;
    for (int still = 0, i = 0; i < 3000 && still < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      int64_t now = SizeOf(dest + "_1");
      still = now >= kHeld && now == size ? still + 1 : 0;
      size = now;
    }
    return size;
  }
  long long BytesDigestedWhenThePartsWereDone(const testing_support::LogCapture& log) const {
    for (const auto& line : log.Lines()) {
      size_t at = line.find("parts done, ");
      if (at != std::string::npos) return std::atoll(line.c_str() + at + 12);
    }
    return -1;
  }
};

TEST_F(StalledSecondPartTest, PartContinuedAfterPartOneWasPartlyDigestedStillVerifies) {
  testing_support::LogCapture log;
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(FileMd5(dest), md5);
  EXPECT_TRUE(log.Contains("CurlDownLoader Code=28"));
  EXPECT_GE(BytesDigestedWhenThePartsWereDone(log), kPart0 + kHeld)
      << "part 1 was followed while its transfer stood still";
  EXPECT_FALSE(log.Contains("followed digest given up"));
}

TEST_F(StalledSecondPartTest, PartFileThatShrankWhileFollowedIsDigestedWholeAfterTheJoin) {
  // While part 1 stands still, its file loses its last half and gets the same bytes back: the
  // followed digest gives up, and the joined file is digested whole.
  testing_support::LogCapture log;
  EventRecorder events;
  auto engine = Make(events);
  engine->Start();
  int64_t held = WaitForStall();
  ASSERT_GE(held, kHeld);
  std::string part1 = dest + "_1";
  ASSERT_EQ(truncate(part1.c_str(), held / 2), 0);
  // The completion thread has seen the file shrink before the bytes come back.
  for (int i = 0; i < 3000 && !log.Contains("digest stops following"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(log.Contains("digest stops following " + part1)) << "the shrinking was not seen";
  {
    std::ifstream in(package, std::ios::binary);
    in.seekg(kPart0 + held / 2);
    std::string back(static_cast<size_t>(held - held / 2), '\0');
    in.read(&back[0], static_cast<std::streamsize>(back.size()));
    std::ofstream out(part1, std::ios::binary | std::ios::app);
    out.write(back.data(), static_cast<std::streamsize>(back.size()));
  }
  ASSERT_TRUE(events.WaitForClosings(1));
  engine.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(FileMd5(dest), md5);
  EXPECT_TRUE(log.Contains("followed digest given up"));
}

TEST_F(SegmentedTest, AServerIgnoringRangesServesTheOnePartWhole) {
  // One part begins at the first byte: the whole-file answer is its range, block after block.
  Serve("\"ranges\": false");
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(FileMd5(dest), md5);
}

TEST_F(SegmentedTest, LengthsAtTheLowerLimit) {
  for (size_t size : {256u, 255u}) {
    MakeFile(package, size, 9);
    md5 = FileMd5(package);
    Serve();
    EventRecorder events;
    ASSERT_TRUE(Run(events));
    if (size == 256) {
      EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
      EXPECT_EQ(FileMd5(dest), md5);
    } else {
      EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
      EXPECT_EQ(events.Last().value, 0.0);
      EXPECT_EQ(failureKind, DownloadFailureKind::kNoUsableLength);
    }
  }
}

TEST_F(SegmentedTest, DroppedPartResumesWithinTheBudget) {
  Serve("\"drop_after\": 100000, \"drop_times\": 2");
  testing_support::LogCapture log;
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_EQ(FileMd5(dest), md5);
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes=0-1499999", "bytes=100000-1499999", "bytes=200000-1499999"}));
  EXPECT_TRUE(log.Contains("CurlDownLoader Code=18"));
}

TEST_F(SegmentedTest, StalledPartIsAbandonedAfterFiveSecondsAndRetried) {
  Serve("\"stall_after\": 50000, \"stall_seconds\": 30");
  testing_support::LogCapture log;
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes().back(), DL_CODE_SUCCESS);
  EXPECT_EQ(FileMd5(dest), md5);
  EXPECT_TRUE(log.Contains("CurlDownLoader Code=28"));
}

TEST_F(SegmentedTest, DigestMismatchDeletesTheFileAndRestartsOnceFromTheCompletionThread) {
  Serve("", UpperCaseMd5());
  testing_support::LogCapture log;
  EventRecorder events;
  ASSERT_TRUE(RunWithRestart(events));
  EXPECT_EQ(events.Codes(),
            (std::vector<int>{DL_CODE_START, DL_CODE_MD5, DL_CODE_RETRY, DL_CODE_START, DL_CODE_MD5, DL_CODE_FAIL}))
      << CodesText(events.Codes());
  for (const auto& text : events.TextsOf(DL_CODE_MD5)) EXPECT_EQ(text, "mtcurl文件md5校验失败");
  EXPECT_EQ(events.Last().value, 0.0);
  EXPECT_EQ(failureKind, DownloadFailureKind::kDigestMismatch);
  EXPECT_EQ(SizeOf(dest), -1);
  EXPECT_TRUE(log.Contains("finish recv, md5 chaek failed retry once."));
  EXPECT_TRUE(log.Contains("finish recv, md5 chaek failed and retry failed."));
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"bytes=0-1499999", "bytes=0-1499999"}))
      << "the restart fetched everything again";
}

TEST_F(SegmentedTest, UrlWithoutDigestSucceedsAfterANotice) {
  ServeWithoutDigest();
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_MD5, DL_CODE_SUCCESS}));
  EXPECT_EQ(events.Events()[1].code == DL_CODE_MD5 ? events.Events()[1].text : "", "mtcurl获取url-md5失败");
}

TEST_F(SegmentedTest, ACutTransferCostsAPartsRetryBudgetHalfWhatAnotherFailureCosts) {
  // A part's budget is 12: a transfer cut short (CURLE_PARTIAL_FILE) costs 1 of it, any other failure
  // 2; the part is tried again while budget is left. Every transfer is one GET.
  const struct {
    const char* name;
    const char* route;
    size_t gets;
  } cases[] = {
      {"cut after 1000 bytes", "\"drop_after\": 1000, \"drop_times\": 100", 13},
      {"refused with 500", "\"status\": 500, \"head_status\": 200", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dest + "_0");
    size_t before = Gets().size();
    Serve(c.route);
    EventRecorder events;
    ASSERT_TRUE(Run(events));
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY})) << CodesText(events.Codes());
    EXPECT_EQ(Gets().size() - before, c.gets);
  }
}

TEST_F(SegmentedTest, FailedPartAfterProgressKeepsItsFileAndTheRestartContinuesIt) {
  // The part trickles (so that progress is reported), then the server starts failing every request:
  // the budget runs out, the owner gets DL_CODE_RETRY with the part's status, mends the server and
  // restarts. The restart continues from the part file's size and reports only higher progress.
  Serve("\"trickle_bytes\": 50000, \"trickle_interval\": 0.1, \"drop_after\": 700000, \"drop_times\": 1");
  EventRecorder events;
  auto engine = Make(events);
  std::atomic<bool> broken{false};
  events.onEvent = [&](const Event& e) {
    if (e.code == DL_CODE_PROGRESS && !broken.exchange(true)) {
      Serve("\"status\": 500, \"head_status\": 200");
    }
    if (e.code == DL_CODE_RETRY) {
      Serve();
      engine->Start();
    }
  };
  engine->Start();
  ASSERT_TRUE(events.WaitForClosings(2));
  engine.reset();
  auto codes = events.Codes();
  EXPECT_TRUE(events.ProgressAtMostOncePerSecond());
  EXPECT_EQ(codes, (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_SUCCESS}))
      << CodesText(codes);
  EXPECT_EQ(FileMd5(dest), md5);
  auto all = events.Events();
  double before = 0.0;
  bool restarted = false;
  for (const auto& e : all) {
    if (e.code == DL_CODE_RETRY) {
      EXPECT_EQ(e.value, static_cast<double>(CURLE_HTTP_RETURNED_ERROR));
      restarted = true;
    } else if (e.code == DL_CODE_PROGRESS && !restarted) {
      before = std::max(before, e.value);
    } else if (e.code == DL_CODE_PROGRESS) {
      EXPECT_GE(e.value, before + 0.01) << "progress after the restart starts above the last one";
    }
  }
  auto ranges = Ranges();
  ASSERT_FALSE(ranges.empty());
  EXPECT_NE(std::find_if(ranges.begin(), ranges.end(),
                         [](const std::string& r) { return r != "bytes=0-1499999" && r.rfind("bytes=", 0) == 0; }),
            ranges.end())
      << "some request continued from a kept part file";
}

// The part file kept for the restart is continued only while it is still the engine's own: a link
// planted at its name between the attempts (by a user who can write to the folder) is not written
// through, and the file it names keeps its bytes.
TEST_F(SegmentedTest, ALinkPlantedAtAKeptPartFilesNameIsNeverWrittenThrough) {
  const std::string victim = testing_support::WriteFile(dir / "someone's file", "twenty-three bytes here");
  const struct {
    const char* name;
    std::function<void(const std::string&)> plant;
  } links[] = {
      {"symbolic link", [&](const std::string& at) { std::filesystem::create_symlink(victim, at); }},
      {"second name", [&](const std::string& at) { std::filesystem::create_hard_link(victim, at); }},
  };
  for (const auto& link : links) {
    // A server of its own for each way: its fault counters last as long as it does.
    server.reset();
    server = std::make_unique<ScriptedServer>(dir.path());
    Serve("\"trickle_bytes\": 50000, \"trickle_interval\": 0.1, \"drop_after\": 700000, \"drop_times\": 1");
    EventRecorder events;
    auto engine = Make(events);
    std::atomic<bool> broken{false};
    events.onEvent = [&](const Event& e) {
      if (e.code == DL_CODE_PROGRESS && !broken.exchange(true)) Serve("\"status\": 500, \"head_status\": 200");
      if (e.code == DL_CODE_RETRY) {
        ASSERT_GT(SizeOf(dest + "_0"), 0) << "the part file is kept for the restart";
        std::filesystem::remove(dest + "_0");
        link.plant(dest + "_0");
        Serve();
        engine->Start();
      }
    };
    engine->Start();
    ASSERT_TRUE(events.WaitForClosings(2)) << link.name;
    engine.reset();
    EXPECT_EQ(testing_support::ReadFile(victim), "twenty-three bytes here") << link.name;
    EXPECT_EQ(events.Codes().back(), DL_CODE_FAIL) << link.name << ": " << CodesText(events.Codes());
    std::filesystem::remove(dest + "_0");
  }
}

TEST_F(SegmentedTest, TheFinalFailureLeavesNoPartFiles) {
  // Progress first, so that the first failure keeps the part file for the restart; then every
  // request fails, and nothing is left to continue after the second failure.
  Serve("\"trickle_bytes\": 50000, \"trickle_interval\": 0.1, \"drop_after\": 700000");
  EventRecorder events;
  auto engine = Make(events);
  std::atomic<bool> broken{false};
  std::atomic<int64_t> keptForRestart{-1};
  events.onEvent = [&](const Event& e) {
    if (e.code == DL_CODE_PROGRESS && !broken.exchange(true)) Serve("\"status\": 500, \"head_status\": 200");
    if (e.code == DL_CODE_RETRY) {
      keptForRestart = SizeOf(dest + "_0");
      engine->Start();
    }
  };
  engine->Start();
  ASSERT_TRUE(events.WaitForClosings(2));
  EXPECT_EQ(engine->failureKind(), DownloadFailureKind::kServerStatus);
  engine.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}))
      << CodesText(events.Codes());
  EXPECT_GT(keptForRestart.load(), 0);
  EXPECT_EQ(SizeOf(dest + "_0"), -1);
  EXPECT_EQ(SizeOf(dest), -1);
}

TEST_F(SegmentedTest, JoinedFileThatCannotTakeTheDestinationNameFailsTheAttempt) {
  // A folder (not empty, so it cannot be removed) holds the destination's name: the rename of the
  // joined part fails, and the attempt must fail instead of reporting a package that is not there.
  std::filesystem::create_directories(dest);
  testing_support::WriteFile(dest + "/keep", "x");
  Serve();
  EventRecorder events;
  ASSERT_TRUE(RunWithRestart(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_RETRY, DL_CODE_START, DL_CODE_FAIL}))
      << CodesText(events.Codes());
  EXPECT_EQ(events.Last().value, -2.0);
  EXPECT_EQ(failureKind, DownloadFailureKind::kCannotWrite);
  EXPECT_EQ(SizeOf(dest + "_0"), -1) << "the failed join starts over";
}

TEST_F(SegmentedTest, EmptyDestinationFailsAndStops) { ExpectEmptyDestinationFailsAndStops(); }

TEST_F(SegmentedTest, ConstructorRemovesLeftoversAndDestructorCancelsARunningAttempt) {
  testing_support::WriteFile(dest, "stale");
  testing_support::WriteFile(dest + "_0", std::string(1000, 'x'));
  testing_support::WriteFile(dest + "_1", std::string(1000, 'y'));
  Serve("\"stall_after\": 1000, \"stall_seconds\": 60");
  EventRecorder events;
  auto engine = Make(events);
  EXPECT_EQ(SizeOf(dest), -1);
  EXPECT_EQ(SizeOf(dest + "_0"), -1);
  EXPECT_EQ(SizeOf(dest + "_1"), -1);
  engine->Start();
  WaitForFirstGet();
  engine.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START}));
}

TEST_F(SegmentedTest, DestroyedWhileTheClosingEventIsDueItsOwnerHearsNothingAfterwards) {
  // The owner destroys the engine right after the digest notice, while the completion thread is about
  // to deliver the closing event. Once the destructor has returned, no callback may still be running
  // or begin: the owner's state is gone by then.
  ServeWithoutDigest();
  EventRecorder events;
  auto engine = Make(events);
  std::promise<void> notice;
  std::atomic<bool> destroyed{false}, late{false};
  std::atomic<int> busy{0};
  events.onEvent = [&](const Event& e) {
    ++busy;
    if (destroyed.load()) late.store(true);
    if (e.code == DL_CODE_MD5) notice.set_value();
    if (e.code == DL_CODE_SUCCESS) {
      // Holds the delivery open long enough for a destructor that does not wait for it to return.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (destroyed.load()) late.store(true);
    }
    --busy;
  };
  engine->Start();
  ASSERT_EQ(notice.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  engine.reset();
  destroyed.store(true);
  for (int i = 0; i < 200 && busy.load() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(late.load()) << CodesText(events.Codes());
}

TEST_F(SegmentedTest, DestinationTheFileFunctionsCannotNameFailsWithoutPartFilesInTheWorkingFolder) {
  // Not valid UTF-8: there is no narrow path for it, and "" + "_0" would name a file in the working
  // folder.
  Serve();
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EventRecorder events;
  bool closed = Run(events, Url(), dir / "bad\xff.exe");
  EXPECT_EQ(chdir(previous), 0);
  std::free(previous);
  ASSERT_TRUE(closed);
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL})) << CodesText(events.Codes());
  EXPECT_EQ(SizeOf(dir / "_0"), -1);
  EXPECT_TRUE(Gets().empty());
}

}  // namespace
