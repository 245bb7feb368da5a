// One HTTP request to the collector over libcurl's easy interface, with a fresh handle per request (no
// connection, cookie or handle survives from one request to the next). libcurl's global initialisation
// is the process start-up's job. TLS peers are verified with libcurl's defaults; `caBundle` adds one CA
// file to the trusted set.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

typedef void CURL;

namespace analytics_core {

struct Response {
  int status = -1;                             // -1 when the transfer itself failed
  std::string body;                            // for a failed transfer: libcurl's error text
  std::map<std::string, std::string> headers;  // collected; nothing reads them
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class RequestSender {
 public:
  // Throws std::runtime_error("Couldn't initialize curl handle") when no handle can be made.
  RequestSender();
  ~RequestSender();
  RequestSender(const RequestSender&) = delete;
  RequestSender& operator=(const RequestSender&) = delete;

  void SetHeader(const std::string& name, const std::string& value) { headers_[name] = value; }
  void SetTimeoutMs(long milliseconds) { timeoutMs_ = milliseconds; }
  void SetFollowRedirects(bool follow, long limit = -1) {
    followRedirects_ = follow;
    maxRedirects_ = limit;
  }
  void SetNoSignal(bool noSignal) { noSignal_ = noSignal; }
  void SetUserAgent(std::string agent) { userAgent_ = std::move(agent); }
  void SetCaBundle(std::string path) { caBundle_ = std::move(path); }

  // POSTs `body` (length given explicitly, no Content-Type of our own) to base URL + `url`.
  Response Post(const std::string& url, const std::string& body);

 private:
  CURL* handle_ = nullptr;
  std::map<std::string, std::string> headers_;
  long timeoutMs_ = 0;
  bool followRedirects_ = false;
  long maxRedirects_ = -1;
  bool noSignal_ = false;
  std::string userAgent_;
  std::string caBundle_;
};

}  // namespace analytics_core
