#include "download/win_downloader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/url_download_service.h"
#include "tests/download/engine_fixture.h"

namespace {

using namespace download_testing;

TEST(SystemEngineAddress, PercentEncodesWhatTheServiceNeeds) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://h/a b", "http://h/a+b"},
      {"http://h/\xC3\xA9", "http://h/%C3%A9"},
      {"http://h/x?a=1&b=%41", "http://h/x?a=1&b=%41"},
      {"http://h/\t\x7f", "http://h/%09%7F"},
      {"file:///tmp/a b\xC3\xA9", "file:///tmp/a b\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(CWinDownloader::EncodeUrl(c.in), c.out) << c.in;
}

TEST(SystemEngineBinding, ProgressIsAFractionAndNothingWithoutAMaximum) {
  CWinDownloader::CBindCallback binding;
  std::vector<double> values;
  binding.callback = [&](int code, double value, const std::string&) { values.push_back(value); };
  EXPECT_EQ(binding.OnProgress(50, 100), CWinDownloader::CBindCallback::kOk);
  EXPECT_EQ(binding.OnProgress(7, 0), CWinDownloader::CBindCallback::kOk);
  binding.cancel = true;
  EXPECT_EQ(binding.OnProgress(60, 100), CWinDownloader::CBindCallback::kAbort);
  EXPECT_EQ(values, (std::vector<double>{0.5}));
}

using SystemEngineTest = EngineTest<CWinDownloader>;

TEST(UrlDownloadFailureKind, NamesTheCauseOfEachResult) {
  const struct {
    int32_t result;
    DownloadFailureKind kind;
  } cases[] = {
      {platform::HresultFromWin32(112), DownloadFailureKind::kNoSpace},  // ERROR_DISK_FULL
      {platform::HresultFromWin32(39), DownloadFailureKind::kNoSpace},   // ERROR_HANDLE_DISK_FULL
      {platform::HresultFromWin32(5), DownloadFailureKind::kCannotWrite},
      {platform::kUrlDownloadFailure, DownloadFailureKind::kServerOrTransfer},
      {platform::kUrlConnectionTimeout, DownloadFailureKind::kTimeout},
      {platform::kUrlResourceNotFound, DownloadFailureKind::kNoConnection},
      {platform::kUrlSecurityProblem, DownloadFailureKind::kSecureConnection},
      {platform::kUrlFail, DownloadFailureKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDownloadFailureKind(c.result), c.kind) << std::hex << c.result;
}

TEST_F(SystemEngineTest, FollowsTheRedirectAndSucceedsWithFractionsOfOne) {
  Serve("\"trickle_bytes\": 300000, \"trickle_interval\": 0.05");
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(events.Last().text, "URLDownloadToFile");
  EXPECT_EQ(events.Last().value, 0.0);
  EXPECT_EQ(FileMd5(dest), md5);
  auto progress = events.Progress();
  ASSERT_FALSE(progress.empty());
  for (double p : progress) {
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
  }
  EXPECT_EQ(progress.back(), 1.0);
  EXPECT_EQ(SizeOf(dest + ".urldl"), -1);
}

TEST_F(SystemEngineTest, FileUrlWithSpaceAndAccentIsFetchedUnchanged) {
  std::string source = dir / "paquet é 1.bin";
  std::string digest = MakeFile(source, 300000, 4);
  EventRecorder events;
  ASSERT_TRUE(Run(events, "file://" + source, dest));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(FileMd5(dest), digest);
}

TEST_F(SystemEngineTest, UnknownLengthGivesNoProgressButSucceeds) {
  Serve("\"content_length\": false");
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
  EXPECT_TRUE(events.Progress().empty());
  EXPECT_EQ(FileMd5(dest), md5);
}

TEST_F(SystemEngineTest, SecondStartProducesNoEvents) {
  Serve();
  EventRecorder events;
  auto engine = Make(events, Url(), dest);
  engine->Start();
  ASSERT_TRUE(events.WaitForClosings(1));
  engine->Start();
  engine.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS}));
}

TEST_F(SystemEngineTest, FailuresAfterThreeTriesCarryTheServiceNumber) {
  ReservedPort nothingListens;
  struct Case {
    const char* name;
    std::string url;
    std::string path;
    int32_t result;
    DownloadFailureKind kind;
  } cases[] = {
      {"connection refused", "http://127.0.0.1:" + std::to_string(nothingListens.port()) + "/p", dest,
       platform::kUrlCannotConnect, DownloadFailureKind::kNoConnection},
      {"404", server->Base() + "/missing", dest, platform::kUrlDownloadFailure, DownloadFailureKind::kServerOrTransfer},
      {"missing folder", Url(), dir / "no/such/folder/p", platform::HresultFromWin32(3),
       DownloadFailureKind::kCannotWrite},
  };
  Serve();
  for (const auto& c : cases) {
    EventRecorder events;
    ASSERT_TRUE(Run(events, c.url, c.path)) << c.name;
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL})) << c.name;
    EXPECT_EQ(events.Last().value, static_cast<double>(c.result)) << c.name;
    EXPECT_EQ(events.Last().text, "URLDownloadToFile") << c.name;
    EXPECT_EQ(failureKind, c.kind) << c.name;
  }
  EXPECT_EQ(platform::kUrlResourceNotFound, -2146697211) << "0x800C0005 as a signed number";
  size_t missing = 0;
  for (const auto& r : server->Requests()) missing += r.find("\"path\": \"/missing\"") != std::string::npos;
  EXPECT_EQ(missing, 3u) << "three calls of the service";
}

TEST_F(SystemEngineTest, APackageUnlikeTheDigestInItsAddressIsDeletedAndFails) {
  struct Case {
    const char* name;
    std::string extra;
    std::string digest;
  } cases[] = {
      {"other digest", "", std::string(32, 'a')},
      {"announced length too small", "\"length\": 1400000", ""},
  };
  for (const auto& c : cases) {
    Serve(c.extra, c.digest);
    EventRecorder events;
    ASSERT_TRUE(Run(events)) << c.name;
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_MD5, DL_CODE_FAIL}))
        << c.name << ": " << CodesText(events.Codes());
    EXPECT_EQ(events.TextsOf(DL_CODE_MD5), std::vector<std::string>{"URLDownloadToFile文件md5校验失败"}) << c.name;
    EXPECT_EQ(events.Last().value, 0.0) << c.name;
    EXPECT_EQ(events.Last().text, "URLDownloadToFile") << c.name;
    EXPECT_EQ(failureKind, DownloadFailureKind::kDigestMismatch) << c.name;
    EXPECT_EQ(SizeOf(dest), -1) << c.name;
  }
  // A digest in the address that matches, and none at all: success without a notice.
  for (bool withDigest : {true, false}) {
    withDigest ? Serve() : ServeWithoutDigest();
    EventRecorder events;
    ASSERT_TRUE(Run(events));
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << withDigest;
    EXPECT_EQ(FileMd5(dest), md5);
  }
}

TEST_F(SystemEngineTest, ABodyWithoutEndIsCutAtTheLargestPackageAndFails) {
  EXPECT_EQ(DownloadSettings{}.maxPackageBytes, 2147483647);
  Serve("\"content_length\": false, \"endless\": true");
  DownloadSettings settings;
  settings.maxPackageBytes = 3000000;
  EventRecorder events;
  auto engine = std::make_unique<CWinDownloader>(events.Callback(), Url(), dest, settings);
  engine->Start();
  ASSERT_TRUE(events.WaitForClosings(1));
  engine.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL})) << CodesText(events.Codes());
  EXPECT_EQ(events.Last().value, static_cast<double>(platform::kUrlDownloadFailure));
  EXPECT_EQ(SizeOf(dest), -1);
  EXPECT_EQ(SizeOf(dest + ".urldl"), -1);
}

TEST_F(SystemEngineTest, AServerThatNeverAnswersOrTricklesEndsTheAttempt) {
  EXPECT_EQ(DownloadSettings{}.lowSpeedWindowMs, 30000);
  const std::string cases[] = {"\"mute_seconds\": 600", "\"trickle_headers\": 0.5",
                               "\"trickle_bytes\": 1, \"trickle_interval\": 3"};
  for (const std::string& extra : cases) {
    Serve(extra);
    DownloadSettings settings;
    settings.lowSpeedWindowMs = 1000;
    EventRecorder events;
    auto engine = std::make_unique<CWinDownloader>(events.Callback(), Url(), dest, settings);
    engine->Start();
    ASSERT_TRUE(events.WaitForClosings(1)) << extra;
    EXPECT_EQ(engine->failureKind(), DownloadFailureKind::kTimeout) << extra;
    engine.reset();
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL})) << extra;
    EXPECT_EQ(events.Last().value, static_cast<double>(platform::kUrlConnectionTimeout)) << extra;
  }
}

TEST_F(SystemEngineTest, ALinkPlantedAtTheTemporaryFileIsNotWrittenThrough) {
  std::string victim = dir / "victim";
  testing_support::WriteFile(victim, "keep");
  ASSERT_EQ(::symlink(victim.c_str(), (dest + ".urldl").c_str()), 0);
  Serve();
  EventRecorder events;
  ASSERT_TRUE(Run(events));
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << CodesText(events.Codes());
  EXPECT_EQ(testing_support::ReadFile(victim), "keep");
  EXPECT_EQ(FileMd5(dest), md5);
}

TEST_F(SystemEngineTest, EmptyDestinationFailsAndStops) { ExpectEmptyDestinationFailsAndStops(); }

TEST_F(SystemEngineTest, DestroyingDuringAStalledTransferAbortsWithoutEvents) {
  Serve("\"stall_after\": 1000, \"stall_seconds\": 60");
  testing_support::WriteFile(dest, "old");
  EventRecorder events;
  auto engine = Make(events, Url(), dest);
  engine->Start();
  WaitForFirstGet();
  engine.reset();
  EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START}));
  EXPECT_EQ(testing_support::ReadFile(dest), "old") << "a partial transfer never replaces the destination";
  EXPECT_EQ(SizeOf(dest + ".urldl"), -1);
}

}  // namespace
