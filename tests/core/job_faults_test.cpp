// Whole jobs against the scripted fault-injecting server: the download service's redirect to the
// package under its digest, a dropped connection, and a package that does not match its digest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/orchestrator.h"
#include "platform/file_system.h"
#include "tests/core/event_recorder.h"
#include "tests/core/job_fixture.h"
#include "tests/download/test_servers.h"
#include "tests/support/log_capture.h"

using testing_support::EventRecorder;
using testing_support::TempDir;

namespace {

std::string MadeFolder(const std::string& path) {
  std::filesystem::create_directories(path);
  return path;
}

class JobAgainstScriptedServer : public ::testing::Test {
 protected:
  JobAgainstScriptedServer() : sandbox_(dir_), server_(MadeFolder(dir_ / "server")) {
    std::string product = job_testing::MakeProduct(dir_ / "product", "1.0.0");
    std::filesystem::create_directories(dir_ / "www");
    path_ = job_testing::MakePublishedPackage(product, dir_ / "vozizur-setup.exe", dir_ / "www");
    file_ = dir_ / ("www" + path_);
  }

  std::vector<testing_support::Event> Run(const std::string& folder) {
    CDownloadInstaller job(events_.Callback(), "", "", "", true, true, true);
    job.Init(server_.Base() + "/software/133", "", "", folder, true, true, false, false);
    EXPECT_TRUE(job.Start());
    EXPECT_TRUE(events_.WaitFor({DL_CODE_FAIL, INSTALL_SUCCESS, IST_CODE_FAIL})) << events_.Dump();
    for (int i = 0; i < 6000 && job.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return events_.Events();
  }

  TempDir dir_;
  job_testing::Sandbox sandbox_;
  download_testing::ScriptedServer server_;
  std::string path_, file_;
  EventRecorder events_;
};

}  // namespace

TEST_F(JobAgainstScriptedServer, ADroppedConnectionIsResumedAndTheJobCompletes) {
  server_.SetRoutes(R"({"path": "/software/133", "redirect": ")" + path_ + R"("},)" + R"({"path": ")" + path_ +
                    R"(", "file": ")" + file_ + R"(", "drop_after": 400000, "drop_times": 1})");
  std::string folder = dir_ / "inst";
  Run(folder);
  EXPECT_EQ(events_.WithCode(INSTALL_SUCCESS).size(), 1u) << events_.Dump();
  // The transfer was cut once and then went on from where it stopped.
  std::string requests;
  for (const std::string& r : server_.Requests()) requests += r + "\n";
  EXPECT_NE(requests.find("bytes=400000-"), std::string::npos) << requests;
  EXPECT_EQ(testing_support::ReadFile(folder + "/version.txt"), "1.0.0\n");
  EXPECT_FALSE(platform::PathExists(folder + "/__Package_Vozizur.exe"));
}

TEST_F(JobAgainstScriptedServer, APackageThatDoesNotMatchItsDigestIsFetchedOnceMoreThenGivenUp) {
  testing_support::LogCapture log;
  std::string tampered = dir_ / "tampered.exe";
  std::filesystem::copy_file(file_, tampered);
  {
    std::FILE* f = std::fopen(tampered.c_str(), "r+b");
    std::fseek(f, 5000, SEEK_SET);
    std::fputc('!', f);
    std::fclose(f);
  }
  server_.SetRoutes(R"({"path": "/software/133", "redirect": ")" + path_ + R"("},)" + R"({"path": ")" + path_ +
                    R"(", "file": ")" + tampered + R"("})");
  std::string folder = dir_ / "inst";
  auto got = Run(folder);
  // The orchestrator answered the engine's restart request; the second mismatch ends the job.
  EXPECT_EQ(events_.WithCode(DL_CODE_START).size(), 2u) << events_.Dump();
  EXPECT_EQ(events_.WithCode(DL_CODE_RETRY).size(), 1u) << events_.Dump();
  EXPECT_GE(events_.WithCode(DL_CODE_MD5).size(), 1u);
  EXPECT_EQ(got.back().code, DL_CODE_FAIL);
  EXPECT_TRUE(events_.WithCode(IST_CODE_START).empty());
  EXPECT_TRUE(log.Contains("DL_CODE_RETRY"));
  EXPECT_FALSE(platform::PathExists(folder + "/__Package_Vozizur.exe"));
}

TEST_F(JobAgainstScriptedServer, CancellingTheDownloadEndsItDeletesItsFilesAndTheNextJobStartsAfresh) {
  const std::string stalled = R"({"path": "/software/133", "redirect": ")" + path_ + R"("},)" + R"({"path": ")" +
                              path_ + R"(", "file": ")" + file_ +
                              R"(", "stall_after": 300000, "stall_seconds": 3600, "stall_times": 1000})";
  const std::string healthy = R"({"path": "/software/133", "redirect": ")" + path_ + R"("},)" + R"({"path": ")" +
                              path_ + R"(", "file": ")" + file_ + R"("})";
  for (int type : {1, 2, 3}) {
    const std::string engine = "DownloadType " + std::to_string(type);
    server_.SetRoutes(stalled);
    EventRecorder events;
    JobSettings settings;
    settings.downloadType = type;
    CDownloadInstaller job(events.Callback(), "", "", "", true, true, true, settings);
    std::string folder = dir_ / ("inst-" + std::to_string(type));
    const std::string package = folder + "/" + CDownloadInstaller::kPackageFileName;
    ASSERT_TRUE(job.Init(server_.Base() + "/software/133", "", "", folder, true, true, false, false));
    ASSERT_TRUE(job.Start());
    // Part of the package has come, then the server holds the rest back for an hour.
    const std::vector<std::string> files = {package, package + ".part", package + "_0", package + "_1",
                                            package + ".urldl"};
    auto written = [&] {
      return std::any_of(files.begin(), files.end(), [](const std::string& f) { return platform::FileSize(f) > 0; });
    };
    for (int i = 0; i < 6000 && !written(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(written()) << engine << events.Dump();
    EXPECT_TRUE(job.CancelDownload()) << engine;
    EXPECT_FALSE(job.running()) << engine;
    EXPECT_FALSE(job.CancelDownload()) << engine << ": nothing left to cancel";
    for (const std::string& file : files) EXPECT_FALSE(platform::PathExists(file)) << engine << ": " << file;
    for (int code : {DL_CODE_SUCCESS, DL_CODE_FAIL, DL_CODE_RETRY, IST_CODE_START}) {
      EXPECT_TRUE(events.WithCode(code).empty()) << engine << ": " << events.Dump();
    }
    // The next job downloads with a new engine, from the first byte, and installs.
    server_.SetRoutes(healthy);
    ASSERT_TRUE(job.Init(server_.Base() + "/software/133", "", "", folder, true, true, false, false));
    ASSERT_TRUE(job.Start());
    EXPECT_TRUE(events.WaitFor({INSTALL_SUCCESS, IST_CODE_FAIL, DL_CODE_FAIL})) << engine;
    EXPECT_EQ(events.WithCode(INSTALL_SUCCESS).size(), 1u) << engine << events.Dump();
    EXPECT_EQ(testing_support::ReadFile(folder + "/version.txt"), "1.0.0\n") << engine;
    for (int i = 0; i < 6000 && job.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(JobAgainstScriptedServer, WhatAnEndedRunLeftOfItsDownloadGoesWhicheverEngineWroteIt) {
  // A run ended by a signal leaves its partial files; the next one may use another engine.
  server_.SetRoutes(R"({"path": "/software/133", "redirect": ")" + path_ + R"("},)" + R"({"path": ")" + path_ +
                    R"(", "file": ")" + file_ + R"("})");
  std::string folder = dir_ / "inst";
  std::filesystem::create_directories(folder);
  const std::string package = folder + "/" + CDownloadInstaller::kPackageFileName;
  const std::vector<std::string> leftovers = {package + ".part", package + "_0", package + "_1", package + ".urldl"};
  for (const std::string& file : leftovers) testing_support::WriteFile(file, std::string(4096, 'x'));
  Run(folder);
  EXPECT_EQ(events_.WithCode(INSTALL_SUCCESS).size(), 1u) << events_.Dump();
  for (const std::string& file : leftovers) EXPECT_FALSE(platform::PathExists(file)) << file;
}
