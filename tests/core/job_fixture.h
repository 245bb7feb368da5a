// What the whole-job tests share: nginx serving a web root on 127.0.0.1, packages made by the package
// builder and published into that root, and a private sandbox for the settings store, the roaming
// folder and the temporary folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"

namespace job_testing {

// nginx on a loopback port reserved for it, with a configuration and prefix of its own, serving `root`;
// `directives` go into its server block (e.g. "limit_rate 512k;" for a slow link).
class NginxServer {
 public:
  NginxServer(const std::string& folder, const std::string& root, const std::string& directives = "");
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;
  int port() const { return port_.port(); }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port()); }

 private:
  pid_t pid_ = -1;
  testing_support::ReservedPort port_;
};

// Runs a program (no shell) to its end; its exit code and standard output.
int RunProgram(const std::vector<std::string>& arguments, std::string* output = nullptr);

// A small product folder: bin/vozizur, a data file of `dataBytes` pseudo-random bytes (packages must
// exceed 1 MiB for the single-stream engine) and a version file.
std::string MakeProduct(const std::string& folder, const std::string& version, size_t dataBytes = 1536 * 1024);

// Packs `product` with vozizur-mkpackage and the extra options, publishes it under `webRoot` and
// returns the URL path "/<md5>/<name>".
std::string MakePublishedPackage(const std::string& product, const std::string& packagePath, const std::string& webRoot,
                                 const std::vector<std::string>& options = {},
                                 const std::vector<std::string>& publishOptions = {});

// Environment of one test: home and system data folders (where the setup puts the product on the
// desktop), settings store, roaming data, state folder (the installer's trace), cache and temporary
// folder inside `dir`, no proxy.
class Sandbox {
 public:
  explicit Sandbox(const testing_support::TempDir& dir);
  ~Sandbox();

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace job_testing
