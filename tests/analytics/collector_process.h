// Starts the scripted collector (collector.py) as a child process on a free loopback port and talks to
// its control endpoints. The child ends when this object closes its standard input.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/spawned_child.h"

namespace analytics_test {

struct Batch {
  std::string status;  // the answer it got ("200", "500", ...) or "invalid" when it did not decode
  int records = 0;
  std::string text;  // the decoded JSON array text
};

class CollectorProcess {
 public:
  // `cert`/`key`: serve TLS with that certificate.
  explicit CollectorProcess(const std::string& cert = "", const std::string& key = "");
  ~CollectorProcess();
  CollectorProcess(const CollectorProcess&) = delete;
  CollectorProcess& operator=(const CollectorProcess&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/sa?project=pc" (https with TLS).
  std::string url() const;

  void Answer(int status);
  void AnswerLate(double seconds);
  void AnswerNever(bool never);
  void Reset();

  std::vector<Batch> Batches() const;
  // Every record text of every batch that got `status` ("" for any), in arrival order.
  std::vector<std::string> Records(const std::string& status = "200") const;
  // Lines "path TAB user agent TAB content type" of every POST.
  std::vector<std::string> Requests() const;

 private:
  std::string Control(const std::string& pathAndQuery) const;

  std::unique_ptr<testing_support::SpawnedChild> child_;
  int port_ = 0;
  bool tls_ = false;
};

// Splits a JSON array text of records into the record texts (objects at depth one).
std::vector<std::string> SplitRecords(const std::string& arrayText);

}  // namespace analytics_test
