#include "tests/core/job_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/child_process.h"
#include "platform/command_line.h"
#include "platform/file_system.h"

extern char** environ;

namespace job_testing {
namespace {

bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

NginxServer::NginxServer(const std::string& folder, const std::string& root, const std::string& directives) {
  std::filesystem::create_directories(folder + "/tmp");
  for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt) {
    std::string conf = folder + "/nginx.conf";
    testing_support::WriteFile(
        conf, "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + folder + "/nginx.pid;\nerror_log " +
                  folder + "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log " + folder +
                  "/access.log;\n  client_body_temp_path " + folder + "/tmp/body;\n  proxy_temp_path " + folder +
                  "/tmp/proxy;\n  fastcgi_temp_path " + folder + "/tmp/fastcgi;\n  uwsgi_temp_path " + folder +
                  "/tmp/uwsgi;\n  scgi_temp_path " + folder +
                  "/tmp/scgi;\n  server {\n    listen 127.0.0.1:" + std::to_string(port()) + ";\n    root " + root +
                  ";\n    " + directives + "\n    location / { }\n  }\n}\n");
    std::vector<std::string> args = {"nginx", "-p", folder, "-c", conf, "-e", folder + "/error.log"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* binary = platform::PathExists("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
    pid_t pid = -1;
    if (::posix_spawnp(&pid, binary, nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("nginx cannot be started");
    }
    for (int i = 0; i < 1000; ++i) {
      if (Accepts(port())) {
        pid_ = pid;
        break;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) break;  // did not start: try again
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pid_ < 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  if (pid_ < 0) throw std::runtime_error("nginx did not start; see " + folder + "/error.log");
}

NginxServer::~NginxServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

int RunProgram(const std::vector<std::string>& arguments, std::string* output) {
  std::string line;
  for (const std::string& a : arguments) line += (line.empty() ? "" : " ") + platform::QuoteArgument(a);
  ChildProcess child;
  child.Start(line);
  std::string all;
  FollowChildOutput(child, OutputLoopRules{}, [&](std::string_view chunk) {
    all.append(chunk);
    return 0;
  });
  if (output != nullptr) *output = all;
  return child.Wait();
}

std::string MakeProduct(const std::string& folder, const std::string& version, size_t dataBytes) {
  std::filesystem::create_directories(folder + "/bin");
  testing_support::WriteFile(folder + "/bin/vozizur", "#!/bin/true\n");
  ::chmod((folder + "/bin/vozizur").c_str(), 0755);
  testing_support::WriteFile(folder + "/version.txt", version + "\n");
  std::string data(dataBytes, '\0');
  std::mt19937 random(static_cast<unsigned>(dataBytes) + static_cast<unsigned>(version.size()));
  for (char& c : data) c = static_cast<char>(random());
  testing_support::WriteFile(folder + "/data-" + version + ".bin", data);
  return folder;
}

std::string MakePublishedPackage(const std::string& product, const std::string& packagePath, const std::string& webRoot,
                                 const std::vector<std::string>& options,
                                 const std::vector<std::string>& publishOptions) {
  std::vector<std::string> make = {MKPACKAGE, product, packagePath, "--exe", "bin/vozizur"};
  make.insert(make.end(), options.begin(), options.end());
  std::string output;
  if (RunProgram(make, &output) != 0) throw std::runtime_error("vozizur-mkpackage failed: " + output);
  std::vector<std::string> publish = {PUBLISH, packagePath, webRoot};
  publish.insert(publish.end(), publishOptions.begin(), publishOptions.end());
  if (RunProgram(publish, &output) != 0) throw std::runtime_error("publish failed: " + output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

Sandbox::Sandbox(const testing_support::TempDir& dir) {
  std::filesystem::create_directories(dir / "runtime");
  ::chmod((dir / "runtime").c_str(), 0700);
  // HOME too: for a user who is not root the default installation folder is under it.
  std::filesystem::create_directories(dir / "home");
  const std::pair<std::string, std::string> values[] = {{"HOME", dir / "home"},
                                                        {"XDG_CONFIG_HOME", dir / "config"},
                                                        {"APPDATA", dir / "roaming"},
                                                        {"XDG_DATA_HOME", dir / "data"},
                                                        {"XDG_RUNTIME_DIR", dir / "runtime"},
                                                        {"XDG_STATE_HOME", dir / "state"},
                                                        // the setup's menu entry, launcher and favourite
                                                        {"XDG_DATA_DIRS", dir / "share"},
                                                        {"XDG_CACHE_HOME", dir / "cache"},
                                                        {"http_proxy", ""},
                                                        {"https_proxy", ""},
                                                        {"HTTP_PROXY", ""},
                                                        {"HTTPS_PROXY", ""},
                                                        {"all_proxy", ""},
                                                        {"ALL_PROXY", ""}};
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old != nullptr ? std::string(old) : std::string("\x01"));
    if (value.empty()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

Sandbox::~Sandbox() {
  for (const auto& [name, old] : saved_) {
    if (old == "\x01") {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), old.c_str(), 1);
    }
  }
}

}  // namespace job_testing
