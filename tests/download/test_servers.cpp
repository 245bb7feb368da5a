#include "tests/download/test_servers.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "download/file_digest.h"
#include "platform/file_system.h"

namespace download_testing {

void PrepareNetworkTests() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    setenv("no_proxy", "*", 1);
    curl_global_init(CURL_GLOBAL_ALL);
    signal(SIGPIPE, SIG_IGN);
  });
}

namespace {

std::string ServerScript() { return VOZIZUR_TEST_SERVER; }

void WriteText(const std::string& path, const std::string& text) {
  // Written beside and renamed, so that the server never reads half a script.
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::rename(temporary.c_str(), path.c_str());
}

}  // namespace

TlsFiles MakeTestCa(const std::string& folder) {
  ChildProcess child({"python3", ServerScript(), "make-ca", folder});
  if (child.Wait() != 0) throw std::runtime_error("make-ca failed");
  return {folder + "/ca.pem", folder + "/server.pem", folder + "/server.key", folder + "/wronghost.pem",
          folder + "/wronghost.key"};
}

ScriptedServer::ScriptedServer(const std::string& folder, const std::string& tlsCert, const std::string& tlsKey)
    : folder_(folder), script_(folder + "/script.json"), log_(folder + "/requests.jsonl") {
  PrepareNetworkTests();
  WriteText(script_, "{\"routes\": []}");
  argv_ = {"python3", ServerScript(), "serve", "--script", script_, "--log", log_};
  if (!tlsCert.empty()) {
    argv_.insert(argv_.end(), {"--tls-cert", tlsCert, "--tls-key", tlsKey});
  }
  child_ = new ChildProcess(argv_);
  std::string line;
  if (!child_->ReadLine(line) || line.rfind("PORT ", 0) != 0) throw std::runtime_error("server did not start");
  port_ = std::atoi(line.c_str() + 5);
  base_ = (tlsCert.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(port_);
}

ScriptedServer::~ScriptedServer() { delete child_; }

void ScriptedServer::SetRoutes(const std::string& routesJson) {
  WriteText(script_, "{\"routes\": [" + routesJson + "]}");
}

std::vector<std::string> ScriptedServer::Requests() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

LoggingProxy::LoggingProxy(const std::string& folder) : log_(folder + "/proxy.log") {
  PrepareNetworkTests();
  child_ = new ChildProcess({"python3", ServerScript(), "proxy", "--log", log_});
  std::string line;
  if (!child_->ReadLine(line) || line.rfind("PORT ", 0) != 0) throw std::runtime_error("proxy did not start");
  port_ = std::atoi(line.c_str() + 5);
}

LoggingProxy::~LoggingProxy() { delete child_; }

std::vector<std::string> LoggingProxy::Requests() const {
  std::vector<std::string> lines;
  std::ifstream in(log_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

NginxServer::NginxServer(const std::string& folder, const std::string& root, const std::string& redirectFrom,
                         const std::string& redirectTo) {
  PrepareNetworkTests();
  std::string nginx = platform::IsExecutableByUser("/usr/sbin/nginx") ? "/usr/sbin/nginx" : "nginx";
  for (int tries = 0; tries < 5 && child_ == nullptr; ++tries) {
    std::ostringstream conf;
    // One process, in the foreground, as the user who runs the test (root included): no user switch.
    conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
         << "pid " << folder << "/nginx.pid;\nerror_log " << folder << "/error.log warn;\n"
         << "events { worker_connections 64; }\n"
         << "http {\n  access_log off;\n  sendfile on;\n"
         << "  client_body_temp_path " << folder << "/body;\n  proxy_temp_path " << folder << "/proxy;\n"
         << "  fastcgi_temp_path " << folder << "/fastcgi;\n  uwsgi_temp_path " << folder << "/uwsgi;\n"
         << "  scgi_temp_path " << folder << "/scgi;\n  types { application/octet-stream bin; }\n"
         << "  server {\n    listen 127.0.0.1:" << port() << ";\n    root " << root << ";\n"
         << "    location = " << redirectFrom << " { return 302 " << redirectTo << "; }\n"
         << "  }\n}\n";
    WriteText(folder + "/nginx.conf", conf.str());
    auto* child = new ChildProcess({nginx, "-p", folder, "-c", folder + "/nginx.conf", "-e", folder + "/error.log"});
    for (int i = 0; i < 200; ++i) {
      if (Accepts(port())) {
        child_ = child;
        break;
      }
      int status = 0;
      if (waitpid(child->pid(), &status, WNOHANG) == child->pid()) break;  // did not start
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (child_ == nullptr) delete child;
  }
}

NginxServer::~NginxServer() {
  if (child_ != nullptr) {
    child_->Kill(SIGQUIT);
    child_->Wait();
    delete child_;
  }
}

std::string MakeFile(const std::string& path, size_t size, unsigned seed) {
  std::mt19937_64 random(seed);
  std::string data(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    uint64_t v = random();
    for (size_t k = 0; k < 8 && i + k < size; ++k) data[i + k] = static_cast<char>(v >> (8 * k));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  out.close();
  return FileMd5(path);
}

std::string FileMd5(const std::string& path) { return Utils::GetFileMd5(path); }

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace download_testing
