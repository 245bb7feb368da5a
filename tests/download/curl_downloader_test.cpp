#include "download/curl_downloader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"
#include "tests/download/engine_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace download_testing;

TEST(DownloaderSelection, DownloadTypeChoosesTheEngine) {
  testing_support::TempDir dir;
  DownloadCallback ignore = [](int, double, const std::string&) {};
  for (int type : {0, 1, 4, -1, 100}) {
    auto engine = CreateDownloader(type, ignore, "http://127.0.0.1:9/", dir / "p");
    EXPECT_NE(dynamic_cast<CCurlDownloader*>(engine.get()), nullptr) << "DownloadType " << type;
  }
  EXPECT_NE(dynamic_cast<CWinDownloader*>(CreateDownloader(2, ignore, "http://127.0.0.1:9/", dir / "p").get()),
            nullptr);
  EXPECT_NE(dynamic_cast<CMTCurlDownloader*>(CreateDownloader(3, ignore, "http://127.0.0.1:9/", dir / "p").get()),
            nullptr);
}

using CurlDownloaderTest = EngineTest<CCurlDownloader>;

TEST_F(CurlDownloaderTest, ThreeDropsThenSuccessResumeThePartialFile) {
  Serve("\"drop_after\": 200000, \"drop_times\": 3");
  testing_support::LogCapture log;
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(events.Last().text, "LibCurl");
  EXPECT_EQ(FileMd5(dest), md5);
  int drops = 0;
  for (const auto& line : log.Lines()) drops += line.find("CurlDownLoader Code=18") != std::string::npos;
  EXPECT_EQ(drops, 3);
  auto gets = Gets();
  ASSERT_EQ(gets.size(), 4u);
  EXPECT_NE(gets[3].find("\"range\": \"bytes=600000-\""), std::string::npos) << gets[3];
}

TEST_F(CurlDownloaderTest, ACutTransferCostsTheRetryBudgetHalfWhatAnotherFailureCosts) {
  // The budget is 12: a transfer cut short (CURLE_PARTIAL_FILE) costs 1 of it, any other failure 2.
  // The attempt ends when the budget is spent; every transfer is one GET.
  const struct {
    const char* name;
    const char* route;
    size_t gets;
  } cases[] = {
      {"cut after 1000 bytes", "\"drop_after\": 1000, \"drop_times\": 100", 12},
      {"refused with 500", "\"status\": 500, \"head_status\": 200", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dest + ".part");
    size_t before = Gets().size();
    Serve(c.route);
    EventRecorder events;
    ASSERT_TRUE(Run(events));
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL})) << CodesText(events.Codes());
    EXPECT_EQ(Gets().size() - before, c.gets);
  }
}

// The bytes of every file in a folder.
int64_t FolderBytes(const std::string& folder) {
  int64_t bytes = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::error_code error;
    const auto size = entry.file_size(error);
    if (!error) bytes += static_cast<int64_t>(size);
  }
  return bytes;
}

TEST(BytesReceived, CountsEveryFileTheEngineHoldsThePackageInWhileAndAfterTheTransfer) {
  // Both libcurl engines, each with its destination in a folder of its own: while the transfer stands
  // still in the middle (for the segmented engine: part 0 done, part 1 begun) and once it succeeded.
  const std::pair<int, const char*> cases[] = {
      {1, "\"stall_after\": 12582912, \"stall_seconds\": 8"},
      {3, "\"faults_from\": 10485760, \"stall_after\": 3000000, \"stall_seconds\": 8"}};
  const int64_t kUnderWay = 10485760 + 1048576;
  for (const auto& [type, stall] : cases) {
    SCOPED_TRACE("DownloadType " + std::to_string(type));
    EngineFixture site(20971521);
    const std::string folder = site.dir / "out";
    std::filesystem::create_directories(folder);
    site.dest = folder + "/__Package_Vozizur.exe";
    site.Serve(stall);
    EventRecorder events;
    std::unique_ptr<CDownloader> engine = CreateDownloader(type, events.Callback(), site.Url(), site.dest);
    engine->Start();
    for (int i = 0; i < 3000 && FolderBytes(folder) < kUnderWay; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The files only grow: a count taken between two equal sums of the folder is exact.
    int64_t before = -1, received = -2, after = -3;
    for (int i = 0; i < 1000 && before != after; ++i) {
      before = FolderBytes(folder);
      received = engine->BytesReceived();
      after = FolderBytes(folder);
    }
    ASSERT_GE(before, kUnderWay) << "the transfer did not get under way";
    EXPECT_EQ(received, before);
    ASSERT_TRUE(events.WaitForClosings(1));
    ASSERT_EQ(events.Last().code, DL_CODE_SUCCESS) << CodesText(events.Codes());
    EXPECT_EQ(engine->BytesReceived(), 20971521);
    EXPECT_EQ(FolderBytes(folder), 20971521);
    engine.reset();
  }
}

TEST_F(CurlDownloaderTest, PartialFileReplacedBetweenTwoTransfersIsDigestedWholeAtTheEnd) {
  // After the first transfer drops, in the pause before the next one, the partial file is replaced by
  // a copy of itself: the digest followed during the transfers no longer describes the destination,
  // so the destination is digested whole, and the verdict is still right. The body trickles, so that
  // the digest has opened the first partial file long before the drop.
  Serve("\"drop_after\": 1100000, \"drop_times\": 1, \"trickle_bytes\": 100000, \"trickle_interval\": 0.05");
  testing_support::LogCapture log;
  EventRecorder events;
  auto engine = Make(events);
  engine->Start();
  for (int i = 0; i < 4000 && !log.Contains("CurlDownLoader Code=18"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string part = dest + ".part";
  std::filesystem::copy_file(part, part + ".copy");
  std::filesystem::rename(part + ".copy", part);
  ASSERT_TRUE(events.WaitForClosings(1));
  engine.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(FileMd5(dest), md5);
  EXPECT_TRUE(log.Contains("followed digest given up"));
}

TEST_F(CurlDownloaderTest, TransferResumedAfterADropIsFollowedToTheEnd) {
  Serve("\"drop_after\": 1100000, \"drop_times\": 1");
  testing_support::LogCapture log;
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(FileMd5(dest), md5);
  EXPECT_TRUE(log.Contains("CurlDownLoader Code=18"));
  EXPECT_FALSE(log.Contains("followed digest given up"));
}

TEST_F(CurlDownloaderTest, StalledTransferIsAbandonedAndResumed) {
  Serve("\"stall_after\": 300000, \"stall_seconds\": 40");
  testing_support::LogCapture log;
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(FileMd5(dest), md5);
  EXPECT_TRUE(log.Contains("CurlDownLoader Code=28"));
  auto gets = Gets();
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_NE(gets[1].find("\"range\": \"bytes=300000-\""), std::string::npos) << gets[1];
}

TEST_F(CurlDownloaderTest, PackageBelowOneMebibyteFailsAfterSixCalls) {
  MakeFile(package, 1048575, 5);
  Serve();
  testing_support::LogCapture log;
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
  EXPECT_EQ(events.Last().value, -998.0);
  EXPECT_EQ(events.Last().text, "LibCurl");
  EXPECT_EQ(failureKind, DownloadFailureKind::kNoUsableLength);
  int calls = 0;
  for (const auto& line : log.Lines())
    calls += line.find("(CurlClient::Start)") != std::string::npos && line.find("start download") != std::string::npos;
  EXPECT_EQ(calls, 6);
}

TEST_F(CurlDownloaderTest, MatchingLowerCaseDigestSucceedsWithoutNotice) {
  Serve("\"trickle_bytes\": 100000, \"trickle_interval\": 0.1");
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_FALSE(events.Progress().empty());
  for (double p : events.Progress()) {
    EXPECT_GT(p, 0.0);
    EXPECT_LE(p, 1.0);
  }
  EXPECT_TRUE(events.ProgressAtMostOncePerSecond());
}

TEST_F(CurlDownloaderTest, UpperCaseDigestAsksForOneRestartFromTheWorkerThenFails) {
  Serve("", UpperCaseMd5());
  EventRecorder events;
  ASSERT_TRUE(RunWithRestart(events));
  EXPECT_EQ(events.Codes(),
            (std::vector<int>{DL_CODE_START, DL_CODE_MD5, DL_CODE_RETRY, DL_CODE_START, DL_CODE_MD5, DL_CODE_FAIL}))
      << CodesText(events.Codes());
  for (const auto& text : events.TextsOf(DL_CODE_MD5)) EXPECT_EQ(text, "curl文件md5校验失败");
  EXPECT_EQ(events.Last().value, 0.0);
  EXPECT_EQ(failureKind, DownloadFailureKind::kDigestMismatch);
  EXPECT_EQ(Gets().size(), 2u) << "the restart fetched the package again from its start";
}

TEST_F(CurlDownloaderTest, UrlWithoutDigestIsAcceptedAfterANotice) {
  ServeWithoutDigest();
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_MD5, DL_CODE_SUCCESS}));
  for (const auto& text : events.TextsOf(DL_CODE_MD5)) EXPECT_EQ(text, "curl获取url-md5失败");
  EXPECT_EQ(FileMd5(dest), md5);
}

TEST_F(CurlDownloaderTest, CompleteTransferThatCannotTakeTheDestinationNameFails) {
  // A folder (not empty, so it cannot be removed) holds the destination's name: the partial file
  // cannot become the package, and no success may be reported without it.
  std::filesystem::create_directories(dest);
  testing_support::WriteFile(dest + "/keep", "x");
  Serve();
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL})) << CodesText(events.Codes());
  EXPECT_EQ(failureKind, DownloadFailureKind::kCannotWrite);
}

TEST_F(CurlDownloaderTest, ABodyThatGoesOnPastTheAnnouncedLengthIsCutAndFails) {
  // The header request announces the package's length; the body has none and never ends.
  Serve("\"content_length\": false, \"head_length\": true, \"endless\": true");
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL})) << CodesText(events.Codes());
  EXPECT_EQ(SizeOf(dest), -1);
  EXPECT_LE(SizeOf(dest + ".part"), 1500000);
}

TEST_F(CurlDownloaderTest, AServerThatNeverAnswersOrTricklesItsHeadersEndsTheAttempt) {
  EXPECT_EQ(DownloadSettings{}.stallLimitMs, 120000);
  for (const std::string extra : {"\"mute_seconds\": 600", "\"trickle_headers\": 1"}) {
    Serve(extra);
    DownloadSettings settings;
    settings.stallLimitMs = 2000;
    EventRecorder events;
    auto engine = std::make_unique<CCurlDownloader>(events.Callback(), Url(), dest, settings);
    engine->Start();
    ASSERT_TRUE(events.WaitForClosings(1)) << extra;
    EXPECT_EQ(engine->failureKind(), DownloadFailureKind::kTimeout) << extra;
    engine.reset();
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL})) << extra;
    EXPECT_EQ(events.Last().value, static_cast<double>(CURLE_OPERATION_TIMEDOUT)) << extra;
  }
}

TEST_F(CurlDownloaderTest, EmptyDestinationFailsAndStops) { ExpectEmptyDestinationFailsAndStops(); }

TEST_F(CurlDownloaderTest, ConstructorRemovesALeftoverPartialFile) {
  testing_support::WriteFile(dest + ".part", std::string(5000, 'x'));
  Serve();
  EventRecorder events;
  auto engine = Make(events);
  EXPECT_EQ(SizeOf(dest + ".part"), -1);
  engine->Start();
  ASSERT_TRUE(events.WaitForClosings(1));
  EXPECT_EQ(events.Codes().back(), DL_CODE_SUCCESS);
  EXPECT_EQ(FileMd5(dest), md5);
}

// A link planted at the partial file's name (by a user who can write to the folder) must not make the
// engine write into the file it names: the attempt fails, the other file keeps its bytes.
TEST_F(CurlDownloaderTest, ALinkPlantedAtThePartialFilesNameIsNeverWrittenThrough) {
  const std::string victim = testing_support::WriteFile(dir / "someone's file", "twenty-three bytes here");
  const struct {
    const char* name;
    std::function<void(const std::string&)> plant;
  } links[] = {
      {"symbolic link", [&](const std::string& at) { std::filesystem::create_symlink(victim, at); }},
      {"second name", [&](const std::string& at) { std::filesystem::create_hard_link(victim, at); }},
  };
  Serve();
  for (const auto& link : links) {
    EventRecorder events;
    auto engine = Make(events);  // removes a leftover partial file: the link comes after
    link.plant(dest + ".part");
    engine->Start();
    ASSERT_TRUE(events.WaitForClosings(1)) << link.name;
    engine.reset();
    EXPECT_EQ(testing_support::ReadFile(victim), "twenty-three bytes here") << link.name;
    EXPECT_EQ(events.Codes().back(), DL_CODE_FAIL) << link.name;
    EXPECT_EQ(events.Last().value, static_cast<double>(CurlClient::kOpenFailed)) << link.name;
    std::filesystem::remove(dest + ".part");
  }
}

TEST_F(CurlDownloaderTest, DestroyingDuringAStalledTransferCancelsWithoutFurtherEvents) {
  Serve("\"stall_after\": 100000, \"stall_seconds\": 60");
  EventRecorder events;
  auto engine = Make(events);
  engine->Start();
  WaitForFirstGet();  // the transfer is then running or stalled
  engine.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START}));
  EXPECT_EQ(SizeOf(dest + ".part"), -1);
}

TEST_F(CurlDownloaderTest, DestroyedWhileTheDigestNoticeIsDeliveredEmitsNoClosingEvent) {
  // The owner starts destroying the engine while the notice after the transfer is being delivered: the
  // engine may not go on to report success (its owner would start the setup while being torn down).
  ServeWithoutDigest();
  EventRecorder events;
  auto engine = Make(events);
  testing_support::LogCapture log;
  std::promise<void> notice;
  events.onEvent = [&](const Event& e) {
    if (e.code != DL_CODE_MD5) return;
    notice.set_value();
    // The delivery ends once the destructor has marked the engine as closing.
    for (int i = 0; i < 6000 && !log.Contains("engine closing"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  engine->Start();
  ASSERT_EQ(notice.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  engine.reset();
  EXPECT_TRUE(log.Contains("engine closing"));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_MD5})) << CodesText(events.Codes());
}

TEST_F(CurlDownloaderTest, DestroyingWhileTheServerNeverAnswersTheHeaderRequestDoesNotWaitForIt) {
  // Both libcurl engines: the first header request reaches a server that answers nothing for an hour.
  // Destroying the engine (the user closes the installer) ends the request instead of waiting it out.
  server->SetRoutes("{\"path\": \"/software/133\", \"mute_seconds\": 3600}");
  for (int type : {1, 3}) {
    EventRecorder events;
    std::unique_ptr<CDownloader> engine = CreateDownloader(type, events.Callback(), Url(), dest);
    size_t before = server->Requests().size();
    engine->Start();
    for (int i = 0; i < 2000 && server->Requests().size() == before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto destroyed = std::async(std::launch::async, [&engine] { engine.reset(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "DownloadType " << type;
    destroyed.wait();
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START})) << "DownloadType " << type;
  }
}

}  // namespace
