// A failed length discovery reaches the analytics collector as the task "下载失败原因": the client hands
// the reason to its owner, and the installer's glue reports it.
#include <gtest/gtest.h>

#include "analytics/tracker/app_tracker_impl.h"
#include "analytics/tracker/reporting.h"
#include "collector_process.h"
#include "core/installer_config.h"
#include "core/installer_reporting.h"
#include "download/curl_client.h"
#include "tests/download/engine_fixture.h"

namespace {

using namespace download_testing;

TEST(DownloadFailureReason, StatusOfTheLengthRequestIsReported) {
  testing_support::TempDir home;
  testing_support::ScopedEnv dataHome("XDG_DATA_HOME", home.path());
  EngineFixture site;
  site.Serve("\"head_status\": 404");
  analytics_test::CollectorProcess collector;
  InstallerConfig config;
  config.AnalyticsUrl = collector.url();
  createTracker(config);
  {
    CurlClient client(site.Url(), site.dest, nullptr, nullptr, {}, &ReportDownloadFailureReason);
    EXPECT_EQ(client.Start(), CurlClient::kTooSmall);
  }
  {
    CurlClient silent(site.Url(), site.dest, nullptr);  // no sink: its reasons reach nobody
    EXPECT_EQ(silent.Start(), CurlClient::kTooSmall);
  }
  releaseTracker();
  raruze::tracker::AppTrackerImpl::waitForDetachedFlushes();
  int reports = 0;
  for (const auto& record : collector.Records()) {
    if (record.find("\"ov_task_name\":\"下载失败原因\"") == std::string::npos) continue;
    ++reports;
    EXPECT_NE(record.find("1.获取文件大小的状态码为=404；"), std::string::npos) << record;
    EXPECT_NE(record.find("\"ovc_ab\":\"IN\""), std::string::npos) << record;
  }
  // Both discoveries of the client with the sink asked for the length and got 404; none of the other's.
  EXPECT_EQ(reports, 2);
}

TEST(DownloadFailureReason, TheClientHandsTheReasonToItsOwnerAndNothingElse) {
  EngineFixture site;
  site.Serve("\"head_status\": 404");
  std::vector<std::string> reasons;
  {
    CurlClient client(site.Url(), site.dest, nullptr, nullptr, {},
                      [&reasons](const std::string& reason) { reasons.push_back(reason); });
    EXPECT_EQ(client.Start(), CurlClient::kTooSmall);
  }
  EXPECT_EQ(reasons, (std::vector<std::string>{"1.获取文件大小的状态码为=404；", "1.获取文件大小的状态码为=404；"}));
  CurlClient silent(site.Url(), site.dest, nullptr);  // no sink: the reason is dropped
  EXPECT_EQ(silent.Start(), CurlClient::kTooSmall);
}

}  // namespace
