// A temporary folder, our scripted server with the package redirect, and helpers shared by the
// engine tests.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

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
  // which serves the package with the route options in `extra`.
  void Serve(const std::string& extra = "", const std::string& digest = "") {
    std::string segment = digest.empty() ? md5 : digest;
    server->SetRoutes("{\"path\": \"/software/133\", \"redirect\": \"/" + segment + "/package.bin\"}, " +
                      "{\"path\": \"/" + segment + "/package.bin\", \"file\": " + Json(package) +
                      (extra.empty() ? "" : ", " + extra) + "}");
  }
  // The package straight from a path without a digest segment in front of the name.
  void ServeWithoutDigest(const std::string& extra = "") {
    server->SetRoutes("{\"path\": \"/software/133\", \"redirect\": \"/package.bin\"}, "
                      "{\"path\": \"/package.bin\", \"file\": " + Json(package) +
                      (extra.empty() ? "" : ", " + extra) + "}");
  }
  std::string Url() const { return server->Base() + "/software/133"; }

  std::vector<std::string> Gets() const {
    std::vector<std::string> gets;
    for (const auto& r : server->Requests()) {
      if (r.find("\"method\": \"GET\"") != std::string::npos) gets.push_back(r);
    }
    return gets;
  }

  testing_support::TempDir dir;
  std::unique_ptr<ScriptedServer> server;
  std::string package, md5, dest;
};

// Restarts the engine in answer to DL_CODE_RETRY, from inside the callback (as the orchestrator does).
template <class Engine>
void RestartOnRetry(EventRecorder& events, std::unique_ptr<Engine>& engine) {
  events.onEvent = [&engine](const Event& e) {
    if (e.code == DL_CODE_RETRY) engine->Start();
  };
}

}  // namespace download_testing
