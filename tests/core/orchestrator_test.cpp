// Whole jobs through the orchestrator: real downloads from nginx on 127.0.0.1, real packages made by
// the package builder, real setup and uninstall programs.
#include "core/orchestrator.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/installer_config.h"
#include "core/locations.h"
#include "platform/file_system.h"
#include "tests/core/event_recorder.h"
#include "tests/core/job_fixture.h"
#include "tests/core/scripted_package.h"
#include "tests/support/log_capture.h"

using namespace testing_support;
using namespace job_testing;

namespace {

class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { curl_global_init(CURL_GLOBAL_ALL); }
  void TearDown() override { curl_global_cleanup(); }
};
[[maybe_unused]] auto* const g_curl = ::testing::AddGlobalTestEnvironment(new CurlEnvironment);

class Job : public ::testing::Test {
 protected:
  Job() : sandbox_(dir_), server_(dir_ / "nginx", dir_ / "www") {}

  // Builds and publishes a package of a product version; returns its URL.
  std::string Publish(const std::string& version, const std::vector<std::string>& options = {}) {
    std::string product = MakeProduct(dir_ / ("product-" + version), version);
    std::filesystem::create_directories(dir_ / "packages");
    return server_.Base() +
           MakePublishedPackage(product, dir_ / ("packages/vozizur-" + version + ".exe"), dir_ / "www", options);
  }

  // Runs one job to its end; returns its events.
  std::vector<Event> RunJob(CDownloadInstaller& job, EventRecorder& events, const std::string& url,
                            const std::string& folder, const std::string& uninstallEntry) {
    job.Init(url, "", uninstallEntry, folder, true, true, false, false);
    EXPECT_TRUE(job.Start());
    EXPECT_TRUE(events.WaitFor({DL_CODE_FAIL, UNIST_CODE_FAIL, UNIST_CODE_ERROR, INSTALL_SUCCESS, IST_CODE_FAIL}))
        << events.Dump();
    // The ending reaction (clean-up) finishes right after the observer has seen the event.
    for (int i = 0; i < 6000 && job.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(job.running());
    return events.Events();
  }

  static size_t IndexOf(const std::vector<Event>& events, int code) {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i].code == code) return i;
    }
    return events.size();
  }

  TempDir dir_;
  Sandbox sandbox_;
  NginxServer server_;
};

}  // namespace

TEST_F(Job, FreshInstallDownloadsRunsTheSetupAndRemovesThePackage) {
  std::string url = Publish("1.0.0");
  std::string folder = dir_ / "Programs/Vozizur";
  EventRecorder events;
  CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
  auto got = RunJob(job, events, url, folder, "");
  ASSERT_EQ(events.WithCode(INSTALL_SUCCESS).size(), 1u) << events.Dump();
  EXPECT_EQ(got.front().code, DL_CODE_START);
  EXPECT_LT(IndexOf(got, DL_CODE_SUCCESS), IndexOf(got, IST_CODE_START));
  EXPECT_EQ(events.WithCode(INSTALL_SUCCESS)[0].value, 0.0);
  EXPECT_EQ(events.WithCode(IST_CODE_INST_PATH).at(0).text, folder);
  EXPECT_EQ(events.WithCode(IST_CODE_EXE_PATH).at(0).text, folder + "/bin/vozizur");
  EXPECT_EQ(events.WithCode(IST_CODE_UNINST_EP).at(0).text, folder + "/uninst.ep");
  EXPECT_EQ(ReadFile(folder + "/version.txt"), "1.0.0\n");
  EXPECT_FALSE(platform::PathExists(folder + "/__Package_Vozizur.exe"));
  EXPECT_EQ(job.packagePath(), folder + "/__Package_Vozizur.exe");
}

TEST_F(Job, UpgradeRemovesTheOldVersionBeforeTheDownloadStarts) {
  std::string folder = dir_ / "inst";
  {
    EventRecorder first;
    CDownloadInstaller job(first.Callback(), "", "", "", true, true, true);
    RunJob(job, first, Publish("1.0.0"), folder, "");
    ASSERT_EQ(first.WithCode(INSTALL_SUCCESS).size(), 1u) << first.Dump();
  }
  ASSERT_FALSE(KeepsExistingInstall(folder, folder));
  EventRecorder events;
  CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
  auto got = RunJob(job, events, Publish("2.0.0"), folder, folder + "/uninst.ep");
  ASSERT_EQ(events.WithCode(INSTALL_SUCCESS).size(), 1u) << events.Dump();
  EXPECT_EQ(got.front().code, UNIST_CODE_PROGRESS);
  EXPECT_EQ(got.front().value, 0.0);
  EXPECT_LT(IndexOf(got, UNIST_CODE_SUCCESS), IndexOf(got, DL_CODE_START)) << events.Dump();
  EXPECT_FALSE(platform::PathExists(folder + "/data-1.0.0.bin"));
  EXPECT_EQ(ReadFile(folder + "/version.txt"), "2.0.0\n");
  // The old uninstaller ran from a copy in the private temporary folder.
  EXPECT_TRUE(platform::PathExists(dir_ / "runtime/~DeveveDave.92482V06UZ471O17/RodoviZidovuz_un_asa.exe"));
}

TEST_F(Job, AKeptInstallationIsNotRemoved) {
  std::string folder = dir_ / "inst";
  {
    EventRecorder first;
    CDownloadInstaller job(first.Callback(), "", "", "", true, true, true);
    RunJob(job, first, Publish("1.0.0", {"--keep-existing"}), folder, "");
    ASSERT_EQ(first.WithCode(INSTALL_SUCCESS).size(), 1u) << first.Dump();
  }
  ASSERT_TRUE(KeepsExistingInstall(folder, folder));
  EventRecorder events;
  CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
  auto got = RunJob(job, events, Publish("2.0.0"), folder, "");  // the rule hands over no entry
  EXPECT_EQ(got.front().code, DL_CODE_START);
  EXPECT_EQ(IndexOf(got, UNIST_CODE_PROGRESS), got.size());
  EXPECT_TRUE(platform::PathExists(folder + "/data-1.0.0.bin"));
  EXPECT_TRUE(platform::PathExists(folder + "/data-2.0.0.bin"));
}

TEST_F(Job, ADownloadFailureEndsTheJobAndDeletesThePackage) {
  LogCapture log;
  std::string folder = dir_ / "inst";
  EventRecorder events;
  CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
  auto got = RunJob(job, events, server_.Base() + "/0123456789abcdef0123456789abcdef/missing.exe", folder, "");
  EXPECT_EQ(got.back().code, DL_CODE_FAIL) << events.Dump();
  EXPECT_EQ(IndexOf(got, IST_CODE_START), got.size());
  EXPECT_FALSE(platform::PathExists(folder + "/__Package_Vozizur.exe"));
  EXPECT_TRUE(log.Contains("DL_CODE_FAIL"));
  EXPECT_EQ(CDownloadInstaller::RememberedPackagePath(), folder + "/__Package_Vozizur.exe");
}

TEST_F(Job, ASetupFailureIsReportedWithTheProgramsTextAndThePackageGoes) {
  std::string folder = dir_ / "inst";
  EventRecorder events;
  CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
  auto got = RunJob(job, events, Publish("1.0.0", {"--fail", "磁盘写入失败"}), folder, "");
  ASSERT_EQ(events.WithCode(IST_CODE_FAIL).size(), 1u) << events.Dump();
  EXPECT_EQ(events.WithCode(IST_CODE_FAIL)[0].value, 1000.0);
  EXPECT_EQ(events.WithCode(IST_CODE_FAIL)[0].text, "磁盘写入失败");
  EXPECT_TRUE(events.WithCode(INSTALL_SUCCESS).empty());
  EXPECT_FALSE(platform::PathExists(folder + "/__Package_Vozizur.exe"));
}

TEST_F(Job, AnUninstallFailureEndsTheJobBeforeAnyDownload) {
  std::string folder = dir_ / "inst";
  {
    EventRecorder first;
    CDownloadInstaller job(first.Callback(), "", "", "", true, true, true);
    RunJob(job, first, Publish("1.0.0", {"--uninstall-fail", "文件被占用"}), folder, "");
    ASSERT_EQ(first.WithCode(INSTALL_SUCCESS).size(), 1u) << first.Dump();
  }
  EventRecorder events;
  CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
  auto got = RunJob(job, events, Publish("2.0.0"), folder, folder + "/uninst.ep");
  EXPECT_EQ(got.back().code, UNIST_CODE_ERROR) << events.Dump();
  EXPECT_EQ(got.back().text, "文件被占用");
  EXPECT_EQ(IndexOf(got, DL_CODE_START), got.size());
  EXPECT_EQ(ReadFile(folder + "/version.txt"), "1.0.0\n");
}

TEST_F(Job, ASecondJobInAnotherFolderReusesTheFirstPackagePathAndCleansItUp) {
  std::string first = dir_ / "first", second = dir_ / "second";
  std::string url = Publish("1.0.0");
  // The first job finds nothing at the URL yet.
  std::string published = dir_ / ("www" + url.substr(url.find('/', 7), 33));
  std::filesystem::rename(published, published + ".hidden");
  EventRecorder events;
  CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
  RunJob(job, events, url, first, "");
  ASSERT_EQ(events.WithCode(DL_CODE_FAIL).size(), 1u) << events.Dump();
  std::filesystem::rename(published + ".hidden", published);

  job.Init(url, "", "", second, true, true, false, false);
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(events.WaitForCount({DL_CODE_FAIL, INSTALL_SUCCESS, IST_CODE_FAIL}, 2)) << events.Dump();
  for (int i = 0; i < 6000 && job.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(events.WithCode(INSTALL_SUCCESS).size(), 1u) << events.Dump();
  // The package was fetched into the first folder again, installed into the second, and is gone.
  EXPECT_EQ(ReadFile(second + "/version.txt"), "1.0.0\n");
  EXPECT_FALSE(platform::PathExists(first + "/__Package_Vozizur.exe"));
  EXPECT_FALSE(platform::PathExists(second + "/__Package_Vozizur.exe"));
}

TEST_F(Job, AStartWhileAJobRunsIsIgnored) {
  std::string folder = dir_ / "inst";
  EventRecorder events;
  CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
  job.Init(Publish("1.0.0", {"--delay", "300"}), "", "", folder, true, true, false, false);
  ASSERT_TRUE(job.Start());
  EXPECT_FALSE(job.Init(server_.Base() + "/other", "", "", dir_ / "elsewhere", true, true, false, false));
  EXPECT_FALSE(job.Start());
  ASSERT_TRUE(events.WaitFor({INSTALL_SUCCESS, IST_CODE_FAIL, DL_CODE_FAIL}));
  for (int i = 0; i < 6000 && job.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(events.WithCode(DL_CODE_START).size(), 1u) << events.Dump();
  EXPECT_EQ(events.WithCode(INSTALL_SUCCESS).size(), 1u);
  EXPECT_FALSE(platform::PathExists(dir_ / "elsewhere"));
}

TEST_F(Job, TheOrchestratorCanGoAtAnyPhaseOfARunningJob) {
  // Removing the old version, downloading, setting up: the owner may delete the orchestrator at any
  // moment; it cancels or waits for what runs (without a crash or a hang).
  std::string old = dir_ / "old";
  {
    EventRecorder events;
    CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
    ASSERT_EQ(RunJob(job, events, Publish("1.0.0"), old, "").back().code, INSTALL_SUCCESS) << events.Dump();
  }
  std::string url = Publish("2.0.0", {"--delay", "100"});
  // The download reports its progress once a second or so: a slow link keeps it going that long.
  NginxServer slow(dir_ / "nginx-slow", dir_ / "www", "limit_rate 512k;");
  const std::string slowUrl = slow.Base() + url.substr(server_.Base().size());
  const std::vector<int> kEnds = {DL_CODE_FAIL, UNIST_CODE_FAIL, UNIST_CODE_ERROR, INSTALL_SUCCESS, IST_CODE_FAIL};
  for (int phase : {UNIST_CODE_PROGRESS, DL_CODE_START, DL_CODE_PROGRESS, IST_CODE_START, IST_CODE_PROGRESS}) {
    EventRecorder events;
    CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
    job.Init(phase == DL_CODE_PROGRESS ? slowUrl : url, old, old + "/uninst.ep", dir_ / "new", true, true, false,
             false);
    ASSERT_TRUE(job.Start());
    EXPECT_TRUE(
        events.WaitFor({phase, DL_CODE_FAIL, UNIST_CODE_FAIL, UNIST_CODE_ERROR, INSTALL_SUCCESS, IST_CODE_FAIL}))
        << phase << ": " << events.Dump();
    // The job reached the phase before it ended: it is deleted in that phase, not after the end.
    const std::vector<int> codes = events.Codes();
    const auto reached = std::find(codes.begin(), codes.end(), phase);
    const auto ended = std::find_first_of(codes.begin(), codes.end(), kEnds.begin(), kEnds.end());
    EXPECT_LT(reached - codes.begin(), ended - codes.begin()) << phase << ": " << events.Dump();
  }
}

// The package is run only as the very file the engine wrote and verified. Another program put in its
// place between the digest check and the run (here at the latest moment: while the observer receives
// DL_CODE_SUCCESS, before the setup runner starts) never runs: the run fails as a setup that could not
// be started. Each engine that needs no Qt application, each way of putting another file there.
TEST_F(Job, AProgramPutInThePackagesPlaceAfterItsCheckIsNeverRun) {
  const std::string url = Publish("1.0.0");
  const std::string marker = dir_ / "the other program ran";
  const std::string other = WriteFile(dir_ / "other", "#!/bin/sh\ntouch '" + marker + "'\necho State=Success\n");
  ::chmod(other.c_str(), 0755);
  using Swap = std::function<void(const std::string& package)>;
  const struct {
    const char* name;
    Swap swap;
  } ways[] = {
      {"another file renamed over it",
       [&](const std::string& package) {
         std::filesystem::copy_file(other, package + ".new");
         std::filesystem::rename(package + ".new", package);
       }},
      {"a symbolic link to another program",
       [&](const std::string& package) {
         std::filesystem::create_symlink(other, package + ".new");
         std::filesystem::rename(package + ".new", package);
       }},
      {"a second name of another program",
       [&](const std::string& package) {
         std::filesystem::create_hard_link(other, package + ".new");
         std::filesystem::rename(package + ".new", package);
       }},
  };
  for (int engine : {1, 3}) {
    for (const auto& way : ways) {
      std::string folder = dir_ / ("inst-" + std::to_string(engine));
      JobSettings settings;
      settings.downloadType = engine;
      EventRecorder events;
      std::unique_ptr<CDownloadInstaller> job;
      job = std::make_unique<CDownloadInstaller>(events.Callback([&](const Event& e) {
        if (e.code == DL_CODE_SUCCESS) way.swap(job->packagePath());
      }),
                                                 "", "", "", true, true, true, settings);
      auto got = RunJob(*job, events, url, folder, "");
      EXPECT_FALSE(platform::PathExists(marker)) << engine << ", " << way.name;
      ASSERT_EQ(events.WithCode(IST_CODE_FAIL).size(), 1u) << engine << ", " << way.name << "\n" << events.Dump();
      EXPECT_EQ(events.WithCode(IST_CODE_FAIL)[0].value, 2.0) << engine << ", " << way.name;
      EXPECT_TRUE(events.WithCode(INSTALL_SUCCESS).empty()) << engine << ", " << way.name;
      std::filesystem::remove(marker);
      job.reset();
      std::filesystem::remove_all(folder);
    }
  }
}

TEST_F(Job, OnlyTheDownloadCanBeCancelled) {
  // The setup program pauses after each file it installs: the job is past its download for a while.
  std::string url = Publish("1.0.0", {"--delay", "200"});
  EventRecorder events;
  CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
  EXPECT_FALSE(job.CancelDownload()) << "no job";
  job.Init(url, "", "", dir_ / "inst", true, true, false, false);
  ASSERT_TRUE(job.Start());
  ASSERT_TRUE(events.WaitFor({IST_CODE_PROGRESS, DL_CODE_FAIL})) << events.Dump();
  EXPECT_FALSE(job.CancelDownload()) << "the setup program runs";
  ASSERT_TRUE(events.WaitFor({INSTALL_SUCCESS, IST_CODE_FAIL})) << events.Dump();
  EXPECT_EQ(events.WithCode(INSTALL_SUCCESS).size(), 1u) << events.Dump();
}

TEST_F(Job, AnOldUninstallersSecondSuccessLineStartsNoSecondDownload) {
  // The old uninstaller says "State=Success" twice. It runs as a copy in the private temporary
  // folder, where its script waits for it.
  std::string old = dir_ / "old";
  std::filesystem::create_directories(old);
  PlaceScriptedChild(old + "/uninst.ep", "");
  const std::string privateFolder = dir_ / "runtime/~DeveveDave.92482V06UZ471O17";
  std::filesystem::create_directories(privateFolder);
  std::filesystem::permissions(privateFolder, std::filesystem::perms::owner_all);
  WriteFile(privateFolder + "/" + CDownloadInstaller::kUninstallerCopyName + ".script",
            "out State=Success\\nState=Success\\n\n");
  EventRecorder events;
  CDownloadInstaller job(events.Callback(), "", "", "", true, true, true);
  RunJob(job, events, Publish("1.0.0"), dir_ / "new", old + "/uninst.ep");
  EXPECT_EQ(events.WithCode(UNIST_CODE_SUCCESS).size(), 2u) << events.Dump();
  EXPECT_EQ(events.WithCode(DL_CODE_START).size(), 1u) << events.Dump();
  EXPECT_EQ(events.WithCode(INSTALL_SUCCESS).size(), 1u) << events.Dump();
}
