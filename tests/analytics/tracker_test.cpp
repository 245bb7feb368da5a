/*
 * Tests the tracker layer built on the recording core, in two ways. The installer path runs
 * createTracker, the report functions and releaseTracker around one process-wide tracker. That
 * tracker is made from an InstallerConfig whose switch it keeps reading, and it keeps its identity
 * in an ini file and its staging file under the data home. Records are checked at a
 * CollectorProcess or in that staging file. TrackerOperations builds an AppTrackerImpl directly,
 * wraps it in AppTrackerWrapper, and reads what it recorded from the staging file once the wrapper
 * is destroyed. Whether a flush runs on the caller's thread or on a detached one depends on the
 * process-wide last-send-ok flag, so each fixture resets it.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

#include "analytics/core/sdk.h"
#include "analytics/core/staging_consumer.h"
#include "analytics/core/transport.h"
#include "analytics/tracker/app_tracker_impl.h"
#include "analytics/tracker/app_tracker_wrapper.h"
#include "analytics/tracker/ov_exception.h"
#include "analytics/tracker/reporting.h"
#include "collector_process.h"
#include "core/installer_config.h"
#include "core/installer_reporting.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/system_info.h"
#include "tests/support/log_capture.h"
#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"

using namespace raruze::tracker;
using analytics_test::CollectorProcess;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

// curl's global setup runs once at static initialization; InstallerTracker::SetUp fails the test
// if it did not succeed.
const bool kCurlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
const bool kNoProxy = testing_support::ClearProxyVariables();  // the collector is on 127.0.0.1

// A collector URL where nothing listens (a collector that has gone), on a port held for the whole
// test so that no server of a test running beside it can take it.
std::string DeadUrl() {
  // Function-local static: reserved on first use and held until the process exits, so every call
  // returns the same URL.
  static const testing_support::ReservedPort gone;
  return "http://127.0.0.1:" + std::to_string(gone.port()) + "/sa?project=pc";
}

// Drops empty lines, so an empty file gives no entries and a trailing newline adds none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool Has(const std::string& record, const std::string& member) { return record.find(member) != std::string::npos; }

// The process-wide tracker as the installer makes it, with its files under a fresh data home.
class InstallerTracker : public testing::Test {
 protected:
  // home is declared before dataHome_, so it already exists when its path is passed here;
  // XDG_DATA_HOME points at it for the fixture's lifetime.
  InstallerTracker() : dataHome_("XDG_DATA_HOME", home.path()) {}

  void SetUp() override {
    ASSERT_TRUE(kCurlReady);
    // The flag is process-wide; starting each test with false means a first flush runs on a
    // detached thread, as in a fresh process.
    analytics_core::SetLastSendOk(false);
  }

  void TearDown() override {
    releaseTracker();
    // Waiting after the release leaves no detached flush running into the next test.
    AppTrackerImpl::waitForDetachedFlushes();
  }

  // The record outlives the tracker, as the process record does in the installer.
  InstallerConfig& Config(const std::string& url) {
    // config_ is a member, so the returned reference outlives any tracker the test makes from it;
    // each call resets every other field to its default.
    config_ = InstallerConfig();
    config_.AnalyticsUrl = url;
    return config_;
  }

  // The tracker's folder under the data home, where its ini file and staging file live.
  std::string LocalFolder() const { return home / "VEZuzod/Vozizur.downloader/"; }
  std::string ConfigFile() const { return LocalFolder() + "Vozizur.downloader_RIZOridadero.ini"; }
  std::string StagingFile() const { return LocalFolder() + analytics_core::StagingConsumer::kStagingFileName; }
  std::string Ini(const char* section, const char* key) const {
    // A missing key reads as an empty string.
    return platform::IniReadString(ConfigFile(), section, key, "");
  }

  TempDir home;
  ScopedEnv dataHome_;
  InstallerConfig config_;
};

// Reports read the switch of the record the tracker was made from for as long as the tracker lives.
template <typename T>
concept TrackerSource = requires(T&& config) {
  // The requirement holds only when the call compiles, so the static_assert below breaks the build
  // if createTracker ever accepts a temporary.
  createTracker(std::forward<T>(config));
};
static_assert(TrackerSource<InstallerConfig&> && !TrackerSource<InstallerConfig>,
              "a temporary configuration record would leave the reports reading a dead switch");

}  // namespace

// Checks one task record end to end: it stays queued through the first detached flush, leaves only
// at release, carries the full common property set and matches the distinct id the tracker stored.
TEST_F(InstallerTracker, DownloaderStartRecordArrivesWithEveryMember) {
  CollectorProcess collector;
  InstallerConfig config = Config(collector.url());
  testing_support::LogCapture log;
  createTracker(config);
  ASSERT_TRUE(sharedTracker());
  reportTask("下载器启动", 0, "", {{"AB", "IN"}});
  // Waits for the detached flush started by the first report before checking that it sent nothing.
  AppTrackerImpl::waitForDetachedFlushes();
  EXPECT_TRUE(log.Contains("[Tracker] Sending messages asynchronously")) << "the first flush runs detached";
  EXPECT_TRUE(collector.Batches().empty()) << "a task report waits for a forced flush or the teardown";
  releaseTracker();

  auto records = collector.Records();
  ASSERT_EQ(records.size(), 1u);
  const std::string& r = records[0];
  std::string id = Ini("Base", "DistinctId");
  ASSERT_FALSE(id.empty());
  std::regex shape(R"re(\{"_track_id":\d{1,9},"distinct_id":"([0-9A-F-]{36})","event":"OvEventTask",)re"
                   R"re("lib":\{"\$lib":"cpp","\$lib_method":"code","\$lib_version":"0\.9"\},)re"
                   R"re("properties":\{.*\},"time":\d{13},"type":"track"\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r, m, shape)) << r;
  // The record's distinct id is the 36-character id saved under Base/DistinctId.
  EXPECT_EQ(m[1], id);
  // ov_app_store and UninstallInfo/AppStore both carry the file name of the running test
  // executable.
  std::string exe = platform::FileName(platform::ExecutablePath());
  for (const std::string& member : {std::string("\"$app_id\":\"Vozizur.downloader\""),
                                    std::string("\"$app_version\":\"1.7.6\""),
                                    std::string("\"$is_first_time\":true"),
                                    std::string("\"$lib\":\"cpp\""),
                                    std::string("\"$lib_version\":\"0.9\""),
                                    std::string("\"$os\":\"Linux\""),
                                    std::string("\"$os_version\":\""),
                                    std::string("\"$screen_height\":0"),
                                    std::string("\"$screen_width\":0"),
                                    std::string("\"ov_app_id\":\"Vozizur.downloader\""),
                                    std::string("\"ov_app_platform\":\"Windows\""),
                                    "\"ov_app_store\":\"" + exe + "\"",
                                    std::string("\"ov_dlapp_id\":\"Vozizur\""),
                                    std::string("\"ov_edition\":\"china\""),
                                    std::string("\"ov_l10n_country\":\""),
                                    std::string("\"ov_l10n_language\":\""),
                                    std::string("\"ov_l10n_locale\":\""),
                                    std::string("\"ov_sdk\":\"WindowsCPP\""),
                                    std::string("\"ov_sdk_version\":\"3.3.8\""),
                                    std::string("\"ov_task_elapsed\":0"),
                                    std::string("\"ov_task_name\":\"下载器启动\""),
                                    std::string("\"ov_task_result\":\"Success\""),
                                    std::string("\"ov_track_type\":\"Client\""),
                                    std::string("\"ovc_ab\":\"IN\"")}) {
    EXPECT_TRUE(Has(r, member)) << member << " missing in " << r;
  }
  // No download-app version, user or login state was set, so these members must be absent.
  for (const char* absent : {"ov_dlapp_version", "ov_user_id", "$is_login_id", "ov_reason", "ov_aname"}) {
    EXPECT_FALSE(Has(r, absent)) << absent << " in " << r;
  }
  // The tracker's files.
  EXPECT_EQ(Ini("Base", "PrimaryDistinctId"), id);
  EXPECT_EQ(Ini("Base", "URL"), collector.url());
  EXPECT_EQ(Ini("Base", "isLogined"), "NG");
  EXPECT_EQ(Ini("UninstallInfo", "AppName"), "Vozizur.downloader");
  EXPECT_EQ(Ini("UninstallInfo", "AppVersion"), "1.7.6");
  EXPECT_EQ(Ini("UninstallInfo", "AppStore"), exe);
  EXPECT_TRUE(platform::PathExists(LocalFolder() + "Vozizur.downloader_ZUVAde.txt"));
}

// The distinct id is kept per collector URL: a new tracker for the same URL reuses it, while a
// different URL logs out a stored user and falls back to PrimaryDistinctId.
TEST_F(InstallerTracker, IdentityIsKeptPerCollectorUrl) {
  std::string url = DeadUrl();
  createTracker(Config(url));
  std::string first = Ini("Base", "DistinctId");
  EXPECT_EQ(Ini("Base", "PrimaryDistinctId"), first);
  releaseTracker();
  createTracker(Config(url));
  EXPECT_EQ(Ini("Base", "DistinctId"), first) << "the same collector keeps the id";
  EXPECT_EQ(sharedTracker()->getDistinctId(), first);
  releaseTracker();

  // A logged-in user of another collector is logged out and the device's primary id used again.
  platform::IniWriteString(ConfigFile(), "Base", "UserId", "user-1");
  platform::IniWriteString(ConfigFile(), "Base", "DistinctId", "user-1");
  platform::IniWriteString(ConfigFile(), "Base", "isLogined", "OK");
  std::string other = url + "&other=1";
  createTracker(Config(other));
  EXPECT_EQ(Ini("Base", "DistinctId"), first);
  EXPECT_EQ(Ini("Base", "UserId"), "");
  EXPECT_EQ(Ini("Base", "isLogined"), "NG");
  EXPECT_EQ(Ini("Base", "URL"), other);
}

// Nothing reaches a dead collector, so the release stages all four records; the next tracker,
// pointed at a live collector, sends those four before its own click and empties the staging file.
TEST_F(InstallerTracker, NoRecordIsLostAcrossShutdownWhileTheCollectorIsDown) {
  {
    testing::internal::CaptureStderr();
    createTracker(Config(DeadUrl()));
    reportTask("下载器启动", 0, "", {{"AB", "IN"}});
    reportClick({{"AB", "IN"}}, "立即安装");
    reportView({{"AB", "IN"}});
    reportTask("大包下载完毕", 12.5f, "", {{"AB", "IN"}});
    releaseTracker();  // three failed attempts, then everything goes to the staging file
    testing::internal::GetCapturedStderr();
  }
  ASSERT_EQ(Lines(ReadFile(StagingFile())).size(), 4u);

  CollectorProcess collector;
  createTracker(Config(collector.url()));
  reportClick({{"AB", "IN"}}, "立即体验");
  releaseTracker();
  auto records = collector.Records();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_TRUE(Has(records[0], "\"ov_task_name\":\"下载器启动\"")) << records[0];
  EXPECT_TRUE(Has(records[1], "\"ov_name\":\"立即安装\"")) << records[1];
  // The third record is the view, which carries an ov_name although reportView is given no name.
  EXPECT_TRUE(Has(records[2], "\"ov_name\":\"安装中\"")) << records[2];
  EXPECT_TRUE(Has(records[3], "\"ov_task_elapsed\":12.5")) << records[3];
  EXPECT_TRUE(Has(records[4], "\"ov_name\":\"立即体验\"")) << records[4];
  EXPECT_EQ(ReadFile(StagingFile()), "");
}

// A second createTracker replaces the first without losing its queued click, and the replacement
// records normally.
TEST_F(InstallerTracker, CreatingAgainReplacesTheTrackerWithOneThatRecords) {
  CollectorProcess collector;
  InstallerConfig& config = Config(collector.url());
  createTracker(config);
  reportClick({}, "立即安装");
  createTracker(config);  // the first tracker's teardown stages its click before the second starts
  reportTask("下载器启动", 0, "", {});
  releaseTracker();
  auto records = collector.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(Has(records[0], "\"ov_name\":\"立即安装\"")) << records[0];
  EXPECT_TRUE(Has(records[1], "\"ov_task_name\":\"下载器启动\"")) << records[1];
}

// After a successful send (the flag set true), reportClick only raises the pending count;
// reportCrash then forces a flush on the caller's thread, so both records are at the collector
// when it returns and no asynchronous message is logged.
TEST_F(InstallerTracker, ForcedFlushRunsOnTheCallersThreadAfterASuccessfulSend) {
  CollectorProcess collector;
  createTracker(Config(collector.url()));
  analytics_core::SetLastSendOk(true);
  testing_support::LogCapture log;
  reportClick({}, "立即安装");  // counted: the pending count rises, nothing is sent
  EXPECT_TRUE(collector.Batches().empty());
  reportCrash();  // forced, on this thread: both records are out when it returns
  auto records = collector.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(Has(records[0], "\"ov_click_type\":\"Button\""));
  EXPECT_TRUE(Has(records[1], "\"event\":\"AppCrashed\""));
  EXPECT_TRUE(Has(records[1], "\"app_crashed_reason\":\"崩溃\""));
  EXPECT_FALSE(log.Contains("Sending messages asynchronously"));
}

// Both records reaching the collector and an empty staging file show that the release did not cut
// the slow detached send short.
TEST_F(InstallerTracker, TeardownWaitsForAFlushStillRunningOnADetachedThread) {
  CollectorProcess collector;
  collector.AnswerLate(0.5);
  createTracker(Config(collector.url()));
  reportClick({}, "立即安装");
  reportCrash();     // forced, detached (no send has succeeded yet), slowed by the collector
  releaseTracker();  // returns only when that step is done and the queue is saved
  EXPECT_EQ(collector.Records().size(), 2u);
  EXPECT_EQ(ReadFile(StagingFile()), "");
}

// A crash report alone does not raise the pending count, so its forced flush sends nothing,
// teardown sends nothing either, and the crash record ends up staged.
TEST_F(InstallerTracker, CrashOnAFreshTrackerIsQueuedButNotSentByItsOwnFlush) {
  CollectorProcess collector;
  createTracker(Config(collector.url()));
  analytics_core::SetLastSendOk(true);
  reportCrash();
  EXPECT_TRUE(collector.Batches().empty()) << "the pending count was 0";
  releaseTracker();
  EXPECT_TRUE(collector.Batches().empty()) << "still 0 at teardown";
  auto staged = Lines(ReadFile(StagingFile()));
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_TRUE(Has(staged[0], "\"event\":\"AppCrashed\""));
}

// With the switch off, createTracker makes no tracker, every report is a no-op and the tracker's
// folder is never created.
TEST_F(InstallerTracker, AnalyticsOffMeansNoTrackerNoFilesNoEffect) {
  InstallerConfig config = Config(DeadUrl());
  config.IsEnableAppAnalytics = false;
  createTracker(config);
  EXPECT_FALSE(sharedTracker());
  reportTask("下载器启动", 0, "", {{"AB", "IN"}});
  reportClick({{"AB", "IN"}}, "立即安装");
  reportView({{"AB", "IN"}});
  reportCrash();
  releaseTracker();
  EXPECT_FALSE(platform::PathExists(home / "VEZuzod"));
}

// The record is freed after the release; the reports that follow must find no tracker and never
// touch the freed record.
TEST_F(InstallerTracker, ReportsAfterTheReleaseNeverReadTheOldRecord) {
  auto config = std::make_unique<InstallerConfig>(Config(DeadUrl()));
  createTracker(*config);
  testing::internal::CaptureStderr();
  releaseTracker();
  testing::internal::GetCapturedStderr();
  config.reset();  // a sanitizer build flags any read of the freed record below
  reportTask("下载器启动", 0, "", {});
  reportCrash();
  EXPECT_FALSE(sharedTracker());
}

// The tracker keeps reading the switch of the record it was made from: clearing it silences the
// two reports, and setting it back before the release leaves nothing to stage.
TEST_F(InstallerTracker, SwitchTurnedOffAfterStartSilencesTheReports) {
  InstallerConfig config = Config(DeadUrl());
  createTracker(config);
  config.IsEnableAppAnalytics = false;  // as the command line may do after the tracker exists
  reportTask("下载器启动", 0, "", {});
  reportCrash();
  config.IsEnableAppAnalytics = true;
  testing::internal::CaptureStderr();
  releaseTracker();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(StagingFile()), "");
}

// AB values are checked in the report functions: ABCD and a throw OvException and record nothing,
// an empty value adds no ovc_ab, and only the AB key of a context becomes ovc_ab.
TEST_F(InstallerTracker, AbValueRulesApplyInTheReportingFunctions) {
  createTracker(Config(DeadUrl()));
  EXPECT_THROW(reportTask("下载器启动", 0, "", {{"AB", "ABCD"}}), OvException);
  EXPECT_THROW(reportClick({{"AB", "a"}}, "立即安装"), OvException);
  reportView({{"AB", ""}});  // empty: skipped
  reportClick({{"AB", "B7"}, {"other", "x"}}, "立即安装");
  testing::internal::CaptureStderr();
  releaseTracker();
  testing::internal::GetCapturedStderr();
  auto staged = Lines(ReadFile(StagingFile()));
  // Two staged records: the view without ovc_ab and the last click with ovc_ab B7.
  ASSERT_EQ(staged.size(), 2u);
  EXPECT_FALSE(Has(staged[0], "ovc_ab"));
  EXPECT_TRUE(Has(staged[1], "\"ovc_ab\":\"B7\""));
  EXPECT_FALSE(Has(staged[1], "other"));
}

namespace {

// One tracker made directly, its records read from the staging file at its end.
class TrackerOperations : public testing::Test {
 protected:
  // Every tracker here points at the dead URL, so nothing is sent and End reads every record from
  // the staging file.
  void SetUp() override {
    analytics_core::SetLastSendOk(false);
    TrackerInitParams params;
    params.appName = "App";
    params.appVersion = "2.0";
    params.appStore = "store.exe";
    params.dlAppId = "Dl";
    params.dlAppVersion = "9.9";
    params.serverUrl = DeadUrl();
    params.dataHome = home.path();
    impl = new AppTrackerImpl(params);
    impl->init();
    // The wrapper takes ownership of impl here; impl stays a raw pointer for calls that bypass the
    // wrapper.
    tracker = std::make_unique<AppTrackerWrapper>(impl);
  }

  void TearDown() override {
    if (tracker) End();
  }

  // Ends the tracker and returns what it left in its staging file.
  std::vector<std::string> End() {
    // The path is read from impl before the reset, since destroying the wrapper also destroys
    // impl.
    std::string staging = impl->state().localFolder + analytics_core::StagingConsumer::kStagingFileName;
    testing::internal::CaptureStderr();
    // Destroying the wrapper ends the tracker, which stages its queue; stderr from the failed
    // sends is captured and thrown away.
    tracker.reset();
    testing::internal::GetCapturedStderr();
    return Lines(ReadFile(staging));
  }

  // The OvException text of an operation of the implementation, "" when it passes.
  template <typename Call>
  static std::string Error(Call call) {
    // Only OvException is caught, so any other exception still fails the test.
    try {
      call();
    } catch (const OvException& e) {
      return e.what();
    }
    return "";
  }

  TempDir home;
  AppTrackerImpl* impl = nullptr;  // owned by `tracker`
  std::unique_ptr<AppTracker> tracker;
  OvContextProperties none;
};

}  // namespace

// Each case expects one validation message. The structs are shared by reference, and several
// lambdas fill in the field the previous case reported missing, so the cases must run in array
// order.
TEST_F(TrackerOperations, RequiredFieldsAreCheckedInOrder) {
  OvEventOrder order;
  OvEventPayment payment;
  payment.orderId = "o";
  OvEventUpdate update;
  update.operation = DownloadEnd;
  OvNotification notification;
  notification.planId = "p";
  OvEventFile file;
  file.aname = "a";
  // An out-of-range cast value, so this file case gets past the aname check and fails at the
  // io-type check.
  file.ioType = given(static_cast<OvIoType>(5));
  OvEventShare share;
  share.result = given(static_cast<OvResult>(4));
  OvEventClick click;
  click.name = "n";
  click.clickType = static_cast<ClickType>(9);
  struct Case {
    std::string error;
    std::function<void()> call;
  } cases[] = {
      {"ovEventClick.name is empty", [&] { impl->trackClick(OvEventClick{}, none); }},
      {"Unknown ClickType [9]!", [&] { impl->trackClick(click, none); }},
      {"ovEventView.name is empty", [&] { impl->trackView(OvEventView{}, none); }},
      {"ovEventCashier.ov_cashier_name is empty", [&] { impl->trackCashier(OvEventCashier{}, none); }},
      {"Unknown task result [4]!", [&] { impl->trackShare(share, none); }},
      {"ovEventTask.name is empty", [&] { impl->trackTask(OvEventTask{}, none); }},
      {"ovEventFile.aname is empty", [&] { impl->trackFile(OvEventFile{}, none); }},
      {"the io type is invalid", [&] { impl->trackFile(file, none); }},
      {"ovEventOrder.ovSuitId is empty", [&] { impl->trackOrder(order, none); }},
      {"ovEventOrder.ovCurrency is nullptr",
       [&] {
         order.suitId = "s";
         impl->trackOrder(order, none);
       }},
      {"ovEventOrder.originalAmount is less than zero",
       [&] {
         order.currency = given(CNY);
         impl->trackOrder(order, none);
       }},
      {"ovEventOrder.originalAmount is less than zero",
       [&] {
         order.originalAmount = 5;
         impl->trackOrder(order, none);
       }},
      {"ovEventPayment.ovOrderId is empty", [&] { impl->trackPayment(OvEventPayment{}, none); }},
      {"paidAmount = -1.500000 is invalid",
       [&] {
         payment.paidAmount = -1.5f;
         impl->trackPayment(payment, none);
       }},
      {"originalAmount = -2.000000 is invalid",
       [&] {
         payment.paidAmount = 1;
         payment.originalAmount = -2;
         impl->trackPayment(payment, none);
       }},
      {"ovEventPayment.result is invalid",
       [&] {
         payment.originalAmount = 2;
         payment.result = given(Cancelled);
         impl->trackPayment(payment, none);
       }},
      {"ovEventPayment.ovPaidPlatform is nullptr",
       [&] {
         payment.result = given(Success);
         impl->trackPayment(payment, none);
       }},
      {"ovEventPayment.ovCurrency is nullptr",
       [&] {
         payment.paidPlatform = given(Alipay);
         impl->trackPayment(payment, none);
       }},
      {"Unknown OvUpdateOp [5]!",
       [&] {
         OvEventUpdate u;
         u.operation = static_cast<OvUpdateOp>(5);
         impl->trackUpdate(u, none);
       }},
      {"Unknown updateResultInfo info", [&] { impl->trackUpdate(update, none); }},
      {"invalid elapsed info",
       [&] {
         update.result = given(UpdateSuccess);
         impl->trackUpdate(update, none);
       }},
      {"&appOpenNotification is nullptr", [&] { impl->trackAppOpenNotification(nullptr, none); }},
      {"planID is emptry",
       [&] {
         OvNotification empty;
         impl->trackAppOpenNotification(&empty, none);
       }},
      {"planType is emptry", [&] { impl->trackAppOpenNotification(&notification, none); }},
      {"msgTitle is emptry",
       [&] {
         notification.planType = "t";
         impl->trackAppOpenNotification(&notification, none);
       }},
  };
  // Error returns an empty string when a call passes, so a case whose check no longer fires shows
  // up as a mismatch.
  for (const auto& c : cases) EXPECT_EQ(Error(c.call), c.error);
}

// AppTrackerWrapper catches the implementation's OvException, prints Failed to followed by the
// operation name on stdout, and records nothing.
TEST_F(TrackerOperations, WrapperSwallowsFailuresAndNamesTheOperation) {
  testing::internal::CaptureStdout();
  tracker->trackTask(OvEventTask{}, none);
  tracker->trackAppOpenNotification(nullptr, none);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to trackTask\nFailed to trackAppOpenNotification\n");
  EXPECT_TRUE(End().empty()) << "a refused event is not recorded";
}

// Task and file omit a result of Unknown; file also omits a size of 0 while keeping a width of
// 640, share keeps Unknown as text, and a click with no type reports Others.
TEST_F(TrackerOperations, ResultsOutsideZeroToTwoStayOutOfTaskAndFile) {
  OvEventTask task;
  task.name = "t";
  task.result = given(Unknown);
  tracker->trackTask(task, none);
  OvEventFile file;
  file.aname = "f";
  file.result = given(Unknown);
  file.size = given(0.0f);
  file.width = given(640);
  tracker->trackFile(file, none);
  OvEventShare share;
  share.result = given(Unknown);
  tracker->trackShare(share, none);
  OvEventClick click;
  click.name = "c";
  tracker->trackClick(click, none);
  auto records = End();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_FALSE(Has(records[0], "ov_task_result")) << records[0];
  EXPECT_FALSE(Has(records[0], "ov_task_elapsed")) << records[0];
  EXPECT_FALSE(Has(records[1], "ov_result")) << records[1];
  EXPECT_FALSE(Has(records[1], "ov_size")) << records[1];
  EXPECT_TRUE(Has(records[1], "\"ov_width\":640")) << records[1];
  EXPECT_TRUE(Has(records[2], "\"ov_result\":\"Unknown\"")) << records[2];
  EXPECT_TRUE(Has(records[3], "\"ov_click_type\":\"Others\"")) << records[3];
}

// With no user id the launch makes one track record whose properties hold only the common set,
// including the download-app version from the params.
TEST_F(TrackerOperations, LaunchWithoutContextCarriesOnlyTheCommonProperties) {
  tracker->trackLaunch(none);
  auto records = End();
  ASSERT_EQ(records.size(), 1u) << "no user id: no profile records";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(records[0], m, std::regex(R"("properties":\{(.*)\},"time")")));
  std::string props = m[1];
  for (const char* key : {"$is_first_time", "ov_name", "ov_task"}) EXPECT_FALSE(Has(props, key)) << key;
  EXPECT_TRUE(Has(props, "\"ov_dlapp_version\":\"9.9\""));
  EXPECT_TRUE(Has(records[0], "\"event\":\"OvEventLaunch\""));
}

// Context properties merge first and the event's own properties overwrite them, so $app_version
// stays the app's 2.0; the activity also makes ten profile records, the fourth after it setting
// ov_os.
TEST_F(TrackerOperations, ActivityMergesContextFirstAndRecordsProfileFacts) {
  OvContextProperties context;
  context.setProperty("$app_version", OvContextProperties::StringKind, std::string("context"), {Activity});
  context.setProperty({Activity}, "Z");
  tracker->trackActivity(context);
  auto records = End();
  ASSERT_EQ(records.size(), 11u) << "the event and ten profile records";
  const std::string& activity = records[0];
  EXPECT_TRUE(Has(activity, "\"event\":\"OvEventActivity\""));
  EXPECT_TRUE(Has(activity, "\"$app_version\":\"2.0\"")) << "own properties overwrite the context";
  EXPECT_TRUE(Has(activity, "\"ovc_ab\":\"Z\""));
  EXPECT_TRUE(Has(activity, "\"$ios_install_source\":\"android_id=123##imei=1234##mac=123\""));
  EXPECT_TRUE(Has(activity, "\"$user_agent\":\"Mozilla/5.0(Linux "));
  EXPECT_TRUE(Has(records[1], "\"type\":\"profile_set_once\""));
  EXPECT_TRUE(Has(records[4], "\"properties\":{\"ov_os\":\"Linux\"}")) << records[4];
}

// The first login records the login event and a sign-up; the second records only the login event.
// The later view uses the user id as distinct id and marks $is_login_id.
TEST_F(TrackerOperations, LoginSwitchesTheIdentityAndSignsUpOnce) {
  OvUser user;
  user.userId = "user-9";
  user.userType = email;
  user.vipLevel = 2;
  tracker->trackLogin(user, true, "", none);
  tracker->trackLogin(user, true, "", none);
  OvEventView view;
  view.name = "v";
  tracker->trackView(view, none);
  std::string configFile = impl->state().configFilePath;
  auto records = End();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_TRUE(Has(records[0], "\"ov_login_id\":\"user-9\""));
  EXPECT_TRUE(Has(records[0], "\"ov_type\":\"email\""));
  EXPECT_TRUE(Has(records[0], "\"ov_result\":\"Success\""));
  EXPECT_TRUE(Has(records[1], "\"type\":\"track_signup\""));
  EXPECT_TRUE(Has(records[2], "\"event\":\"OvEventLogin\"")) << "no second sign-up";
  EXPECT_TRUE(Has(records[3], "\"distinct_id\":\"user-9\""));
  EXPECT_TRUE(Has(records[3], "\"ov_user_id\":\"user-9\""));
  EXPECT_TRUE(Has(records[3], "\"$is_login_id\":true"));
  // The login is persisted to the ini file, including the VIP level.
  EXPECT_EQ(platform::IniReadString(configFile, "Base", "UserId", ""), "user-9");
  EXPECT_EQ(platform::IniReadString(configFile, "Base", "isLogined", ""), "OK");
  EXPECT_EQ(platform::IniReadString(configFile, "Base", "UserVipLevel", ""), "2");
}

// A successful payment makes five records: the payment, then profile increments of ov_paid_count
// by 1 and ov_consumption by the paid 9.5, among others; it also stores VIP level 1.
TEST_F(TrackerOperations, SuccessfulPaymentMakesProfileRecordsAndVipLevelOne) {
  OvEventPayment payment;
  payment.orderId = "o-1";
  payment.paidAmount = 9.5f;
  payment.originalAmount = 10;
  payment.result = given(Success);
  payment.paidPlatform = given(WeChatPay);
  payment.currency = given(USD);
  tracker->trackPayment(payment, none);
  std::string configFile = impl->state().configFilePath;
  auto records = End();
  ASSERT_EQ(records.size(), 5u);
  EXPECT_TRUE(Has(records[0], "\"ov_paid_platform\":\"WeChatPay\""));
  EXPECT_TRUE(Has(records[0], "\"ov_currency\":\"USD\""));
  EXPECT_TRUE(Has(records[0], "\"ov_paid_amount\":9.5"));
  EXPECT_TRUE(Has(records[1], "\"properties\":{\"ov_paid_count\":1},\"time\""));
  EXPECT_TRUE(Has(records[2], "\"properties\":{\"ov_consumption\":9.5},\"time\""));
  EXPECT_TRUE(Has(records[2], "\"type\":\"profile_increment\""));
  EXPECT_EQ(platform::IniReadString(configFile, "Base", "UserVipLevel", ""), "1");
}

// An update check with no result records an empty ov_update_result and no $is_first_time, while an
// upgrade end with a result carries both. setLocale pt_BR sets the locale and language pt on the
// later uninstall record.
TEST_F(TrackerOperations, UpdateAndLocale) {
  OvEventUpdate check;
  check.operation = UpdateCheck;
  tracker->trackUpdate(check, none);
  OvEventUpdate end;
  end.operation = UpgrateEnd;
  end.result = given(UpdateLatest);
  end.elapsed = given(1.5f);
  tracker->trackUpdate(end, none);
  tracker->setLocale("pt_BR");
  tracker->trackUninstall("gone", none);
  auto records = End();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_TRUE(Has(records[0], "\"ov_update_result\":\"\"")) << records[0];
  EXPECT_FALSE(Has(records[0], "$is_first_time"));
  EXPECT_TRUE(Has(records[1], "\"ov_update_result\":\"Latest\""));
  EXPECT_TRUE(Has(records[1], "\"ov_elapsed\":1.5"));
  EXPECT_TRUE(Has(records[1], "\"$is_first_time\":true"));
  EXPECT_TRUE(Has(records[2], "\"ov_l10n_locale\":\"pt_BR\""));
  EXPECT_TRUE(Has(records[2], "\"ov_l10n_language\":\"pt\""));
  EXPECT_TRUE(Has(records[2], "\"ov_uninstall_reason\":\"gone\""));
}

// init throws for the first missing name, version or store and names the operation init; the
// implementation then takes track calls without throwing, and no Sdk instance is created.
TEST(TrackerStart, MissingParametersFailTheStartButTheTrackerStaysUsable) {
  struct Case {
    std::string name, version, store, error;
  } cases[] = {
      {"", "1", "s", "appName is empty"}, {"a", "", "s", "appVersion is empty"}, {"a", "1", "", "appStore is empty"}};
  for (const auto& c : cases) {
    TrackerInitParams params;
    params.appName = c.name;
    params.appVersion = c.version;
    params.appStore = c.store;
    AppTrackerImpl impl(params);
    try {
      impl.init();
      ADD_FAILURE() << c.error;
    } catch (const OvException& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_EQ(e.operation(), "init");
    }
    OvEventTask task;
    task.name = "t";
    EXPECT_NO_THROW(impl.trackTask(task, OvContextProperties{}));
    EXPECT_FALSE(analytics_core::Sdk::Exists());
  }
  // No fixture TearDown runs here, so the test waits itself for any detached flush before it ends.
  AppTrackerImpl::waitForDetachedFlushes();
}
