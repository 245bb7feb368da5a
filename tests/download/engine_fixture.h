// A temporary folder, our scripted server with the package redirect, and helpers shared by the
// engine tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "download/downloader.h"
#include "tests/download/event_recorder.h"
#include "tests/download/test_servers.h"
#include "tests/support/temp_dir.h"

namespace download_testing {

inline int64_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class EngineFixture {
 public:
  explicit EngineFixture(size_t size = 1500000, const std::string& tlsCert = {}, const std::string& tlsKey = {})
      : server(std::make_unique<ScriptedServer>(dir.path(), tlsCert, tlsKey)) {
    package = dir / "package.bin";
    md5 = MakeFile(package, size);
    dest = dir / "__Package_Vozizur.exe";
  }

  // "/software/133" redirects to "/<digest>/package.bin" (digest: the package's MD5 unless given),
  // which serves the package (or `file` when given) with the route options in `extra`.
  void Serve(const std::string& extra = "", const std::string& digest = "", const std::string& file = "") {
    std::string segment = digest.empty() ? md5 : digest;
    std::string served = file.empty() ? package : file;
    server->SetRoutes("{\"path\": \"/software/133\", \"redirect\": \"/" + segment + "/package.bin\"}, " +
                      "{\"path\": \"/" + segment + "/package.bin\", \"file\": " + Json(served) +
                      (extra.empty() ? "" : ", " + extra) + "}");
  }
  // The package straight from a path without a digest segment in front of the name.
  void ServeWithoutDigest(const std::string& extra = "") {
    server->SetRoutes(
        "{\"path\": \"/software/133\", \"redirect\": \"/package.bin\"}, "
        "{\"path\": \"/package.bin\", \"file\": " +
        Json(package) + (extra.empty() ? "" : ", " + extra) + "}");
  }
  std::string Url() const { return server->Base() + "/software/133"; }

  // Request log lines of GETs.
  std::vector<std::string> Gets() const {
    std::vector<std::string> gets;
    for (const auto& r : server->Requests()) {
      if (r.find("\"method\": \"GET\"") != std::string::npos) gets.push_back(r);
    }
    return gets;
  }
  // Waits (safety limit 20 s) until the first body request has arrived: a transfer is then running.
  void WaitForFirstGet() const {
    for (int i = 0; i < 2000 && Gets().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The package's digest in capitals: the engines take only lower-case digests from the URL.
  std::string UpperCaseMd5() const {
    std::string upper = md5;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    return upper;
  }

  testing_support::TempDir dir;
  std::unique_ptr<ScriptedServer> server;
  std::string package, md5, dest;
};

// What one attempt of an engine ended with, besides its events.
struct AttemptEnd {
  bool closed = false;  // false on the safety time-out
  DownloadFailureKind failureKind = DownloadFailureKind::kOther;
  platform::FileIdentity packageFile;
};

// Starts the engine of `downloadType` for `url` and `dest`, waits for its first closing event and
// destroys it, so that every event of the attempt has been delivered to `events`.
inline AttemptEnd RunOneAttempt(int downloadType, EventRecorder& events, const std::string& url,
                                const std::string& dest, const DownloadSettings& settings = {}) {
  auto engine = CreateDownloader(downloadType, events.Callback(), url, dest, settings);
  engine->Start();
  AttemptEnd end;
  end.closed = events.WaitForClosings(1);
  end.failureKind = engine->failureKind();
  end.packageFile = engine->PackageFile();
  engine.reset();
  return end;
}

// Restarts the engine in answer to DL_CODE_RETRY, from inside the callback (as the orchestrator does).
template <class Engine>
void RestartOnRetry(EventRecorder& events, std::unique_ptr<Engine>& engine) {
  events.onEvent = [&engine](const Event& e) {
    if (e.code == DL_CODE_RETRY) engine->Start();
  };
}

// The fixture of one engine's tests: Make() builds an `Engine` (its constructor takes the callback, the
// URL and the destination), Run() and RunWithRestart() take one through its attempts.
template <class Engine>
class EngineTest : public ::testing::Test, public EngineFixture {
 protected:
  explicit EngineTest(size_t size = 1500000) : EngineFixture(size) {}

  std::unique_ptr<Engine> Make(EventRecorder& events, const std::string& url, const std::string& path) {
    return std::make_unique<Engine>(events.Callback(), url, path);
  }
  std::unique_ptr<Engine> Make(EventRecorder& events) { return Make(events, Url(), dest); }

  // Starts an engine for `url` and `path`, waits for its closing event and destroys it, so that every
  // event of the attempt has been delivered. False on the safety time-out.
  bool Run(EventRecorder& events, const std::string& url, const std::string& path) {
    auto engine = Make(events, url, path);
    engine->Start();
    bool closed = events.WaitForClosings(1);
    failureKind = engine->failureKind();
    engine.reset();
    return closed;
  }
  bool Run(EventRecorder& events) { return Run(events, Url(), dest); }

  // Every engine given no destination ends its attempt at once with (DL_CODE_FAIL, 1.0, "") and asks
  // the server for nothing.
  void ExpectEmptyDestinationFailsAndStops() {
    Serve();
    EventRecorder events;
    ASSERT_TRUE(Run(events, Url(), ""));
    EXPECT_EQ(events.Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_FAIL}));
    EXPECT_EQ(events.Last().value, 1.0);
    EXPECT_EQ(events.Last().text, "");
    EXPECT_EQ(failureKind, DownloadFailureKind::kNoDestination);
    EXPECT_TRUE(Gets().empty());
  }

  // The same for Url() and `dest`, with a restart from inside the callback on DL_CODE_RETRY, until the
  // second closing event.
  bool RunWithRestart(EventRecorder& events) {
    auto engine = Make(events);
    RestartOnRetry(events, engine);
    engine->Start();
    bool closed = events.WaitForClosings(2);
    failureKind = engine->failureKind();
    engine.reset();
    return closed;
  }

  // What the engine of the last Run() or RunWithRestart() said its failure was.
  DownloadFailureKind failureKind = DownloadFailureKind::kOther;
};

}  // namespace download_testing
