// Real HTTP servers on 127.0.0.1 for the download tests: our scripted fault-injecting server
// (tests/servers/http_server.py) and nginx as a peer, each started by the test and stopped with it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/reserved_port.h"
#include "tests/support/spawned_child.h"

namespace download_testing {

// Process-wide preparation of the tests: libcurl initialised once, proxy variables cleared so that
// nothing leaves the loopback interface.
void PrepareNetworkTests();

using ChildProcess = testing_support::SpawnedChild;

struct TlsFiles {
  std::string ca, cert, key, wrongHostCert, wrongHostKey;
};

// A test certificate authority and server certificates made with openssl in `folder`.
TlsFiles MakeTestCa(const std::string& folder);

// Our scripted server. The script file is re-read when it changes (see the server's documentation).
class ScriptedServer {
 public:
  // `folder` holds the script, the request log and served files.
  explicit ScriptedServer(const std::string& folder, const std::string& tlsCert = {}, const std::string& tlsKey = {});

  // Replaces the script: {"routes": [...]} given as the JSON text of the routes array's items.
  void SetRoutes(const std::string& routesJson);
  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with TLS).
  std::string Base() const { return base_; }
  // The request log's lines (JSON objects), oldest first.
  std::vector<std::string> Requests() const;

  const std::string& scriptPath() const { return script_; }

 private:
  std::string folder_, script_, log_, base_;
  int port_ = 0;
  ChildProcess* child_ = nullptr;
  std::vector<std::string> argv_;

 public:
  ~ScriptedServer();
};

// Our logging forward proxy on loopback (http_server.py proxy): plain HTTP in absolute form and
// CONNECT tunnels, forwarded to 127.0.0.1 only.
class LoggingProxy {
 public:
  explicit LoggingProxy(const std::string& folder);
  ~LoggingProxy();
  LoggingProxy(const LoggingProxy&) = delete;
  LoggingProxy& operator=(const LoggingProxy&) = delete;
  // "http://127.0.0.1:<port>".
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "<method> <target>" per forwarded request, oldest first.
  std::vector<std::string> Requests() const;

 private:
  std::string log_;
  int port_ = 0;
  ChildProcess* child_ = nullptr;
};

// nginx on a loopback port reserved for it, with a config and prefix of its own in `folder`; serves `root` and
// redirects `redirectFrom` to `redirectTo` (302).
class NginxServer {
 public:
  NginxServer(const std::string& folder, const std::string& root, const std::string& redirectFrom,
              const std::string& redirectTo);
  ~NginxServer();
  int port() const { return port_.port(); }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port()); }
  bool running() const { return child_ != nullptr; }

 private:
  testing_support::ReservedPort port_;
  ChildProcess* child_ = nullptr;
};

using testing_support::ReservedPort;
// True once something accepts connections on 127.0.0.1:port.
bool Accepts(int port);

// A file of `size` pseudo-random bytes (same seed, same bytes) and its MD5 text.
std::string MakeFile(const std::string& path, size_t size, unsigned seed = 1);
std::string FileMd5(const std::string& path);

// JSON string literal of a text.
std::string Json(const std::string& text);

}  // namespace download_testing
