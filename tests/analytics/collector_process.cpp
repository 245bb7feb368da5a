#include "collector_process.h"

#include <curl/curl.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace analytics_test {
namespace {

size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

CollectorProcess::CollectorProcess(const std::string& cert, const std::string& key) : tls_(!cert.empty()) {
  std::vector<std::string> args = {"python3", COLLECTOR_SCRIPT};
  if (tls_) {
    args.insert(args.end(), {"--cert", cert, "--key", key});
  }
  child_ = std::make_unique<testing_support::SpawnedChild>(args);
  std::string line;
  if (!child_->ReadLine(line) || std::sscanf(line.c_str(), "PORT %d", &port_) != 1) {
    throw std::runtime_error("the collector did not start");
  }
}

CollectorProcess::~CollectorProcess() {
  // The collector ends at the end of its standard input.
  child_->CloseInput();
  child_->Wait();
}

std::string CollectorProcess::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/sa?project=pc";
}

std::string CollectorProcess::Control(const std::string& pathAndQuery) const {
  // The control endpoints speak plain HTTP only when the collector does; with TLS they are asked with
  // verification off, since they are our own test channel and not the transport under test.
  std::string body;
  CURL* curl = curl_easy_init();
  std::string target = std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
  curl_easy_setopt(curl, CURLOPT_URL, target.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (tls_) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw std::runtime_error("collector control failed: " + pathAndQuery);
  return body;
}

void CollectorProcess::Answer(int status) { Control("/_control?status=" + std::to_string(status)); }
void CollectorProcess::AnswerLate(double seconds) { Control("/_control?delay=" + std::to_string(seconds)); }
void CollectorProcess::AnswerNever(bool never) { Control(std::string("/_control?silent=") + (never ? "1" : "0")); }
void CollectorProcess::Reset() { Control("/_reset"); }

std::vector<Batch> CollectorProcess::Batches() const {
  std::vector<Batch> batches;
  std::istringstream lines(Control("/_log"));
  std::string line;
  while (std::getline(lines, line)) {
    auto tab1 = line.find('\t');
    auto tab2 = line.find('\t', tab1 + 1);
    if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
    batches.push_back({line.substr(0, tab1), std::stoi(line.substr(tab1 + 1, tab2 - tab1 - 1)), line.substr(tab2 + 1)});
  }
  return batches;
}

std::vector<std::string> CollectorProcess::Records(const std::string& status) const {
  std::vector<std::string> records;
  for (const Batch& batch : Batches()) {
    if (!status.empty() && batch.status != status) continue;
    for (auto& r : SplitRecords(batch.text)) records.push_back(std::move(r));
  }
  return records;
}

std::vector<std::string> CollectorProcess::Requests() const {
  std::vector<std::string> result;
  std::istringstream lines(Control("/_requests"));
  std::string line;
  while (std::getline(lines, line)) result.push_back(line);
  return result;
}

std::vector<std::string> SplitRecords(const std::string& text) {
  std::vector<std::string> records;
  int depth = 0;
  bool inString = false, escaped = false;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '{') {
      if (depth++ == 0) start = i;
    } else if (c == '}') {
      if (--depth == 0) records.push_back(text.substr(start, i - start + 1));
    }
  }
  return records;
}

}  // namespace analytics_test
