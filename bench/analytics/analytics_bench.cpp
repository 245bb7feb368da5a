// Speed of the analytics path: building and queueing records, encoding a batch against plain zlib
// level 9 on the same text, and flushing a full queue to a loopback collector. Prints medians of
// several runs and ratios; the machine is shared, so only ratios measured in the same run mean much.
#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analytics/core/sdk.h"
#include "analytics/core/transport.h"
#include "collector_process.h"

using namespace analytics_core;
using Clock = std::chrono::steady_clock;

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double Seconds(F f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

PropertiesNode SuperProperties() {
  PropertiesNode p;
  const std::pair<const char*, const char*> strings[] = {{"ov_app_id", "Vozizur.downloader"},
                                                         {"$app_id", "Vozizur.downloader"},
                                                         {"$app_version", "1.7.6"},
                                                         {"ov_app_store", "VozizurSetup.exe"},
                                                         {"ov_edition", "china"},
                                                         {"ov_dlapp_id", "Vozizur"},
                                                         {"ov_app_platform", "Windows"},
                                                         {"ov_track_type", "Client"},
                                                         {"ov_sdk_version", "3.3.8"},
                                                         {"ov_sdk", "WindowsCPP"},
                                                         {"$os", "Linux"},
                                                         {"$os_version", "Debian GNU/Linux 12"},
                                                         {"ov_l10n_locale", "zh_CN"},
                                                         {"ov_l10n_language", "zh"},
                                                         {"ov_l10n_country", "CN"}};
  for (const auto& [k, v] : strings) p.SetString(k, v);
  p.SetInt("$screen_height", 1080);
  p.SetInt("$screen_width", 1920);
  return p;
}

PropertiesNode TaskProperties(int i) {
  PropertiesNode p;
  p.SetString("ov_task_name", i % 2 ? "下载器启动" : "大包下载完毕");
  p.SetNumber("ov_task_elapsed", i * 0.25);
  p.SetString("ov_task_result", "Success");
  p.SetBool("$is_first_time", true);
  p.SetString("ovc_ab", "IN");
  return p;
}

// The text of one batch of 30 records as the queue would send it.
std::string BatchText(const std::string& folder) {
  Sdk::Init(folder, "http://127.0.0.1:9/", "0F8E2A7C-1D2B-4C3D-9E8F-A1B2C3D4E5F6", false);
  Sdk::RegisterSuperProperties(SuperProperties());
  for (int i = 0; i < 30; ++i) Sdk::Track("OvEventTask", TaskProperties(i));
  Sdk::Destroy();
  std::string staged, line, text = "[";
  FILE* f = std::fopen((folder + StagingConsumer::kStagingFileName).c_str(), "r");
  char buffer[65536];
  bool first = true;
  while (f && std::fgets(buffer, sizeof buffer, f)) {
    line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    if (!first) text += ",";
    text += line;
    first = false;
  }
  if (f) std::fclose(f);
  std::remove((folder + StagingConsumer::kStagingFileName).c_str());
  return text + "]";
}

}  // namespace

int main() {
  curl_global_init(CURL_GLOBAL_ALL);
  char pattern[] = "/tmp/analytics_bench_XXXXXX";
  std::string folder = std::string(mkdtemp(pattern)) + "/";
  const int runs = 7;

  // 1. Records built and queued per second.
  const int tracks = 20000;
  std::vector<double> trackRates;
  for (int r = 0; r < runs; ++r) {
    Sdk::Init(folder, "http://127.0.0.1:9/", "0F8E2A7C-1D2B-4C3D-9E8F-A1B2C3D4E5F6", false);
    Sdk::RegisterSuperProperties(SuperProperties());
    double s = Seconds([] {
      for (int i = 0; i < tracks; ++i) Sdk::Track("OvEventTask", TaskProperties(i));
    });
    trackRates.push_back(tracks / s);
    Sdk::Destroy();
    std::remove((folder + StagingConsumer::kStagingFileName).c_str());
  }
  std::printf("track: %.0f records/s built and queued (median of %d runs of %d)\n", Median(trackRates), runs, tracks);

  // 2. Encoding one batch of 30 records against plain zlib level 9 of the same text.
  std::string batch = BatchText(folder);
  const int reps = 300;
  std::vector<double> encode, zlibOnly;
  for (int r = 0; r < runs; ++r) {
    std::string body;
    encode.push_back(Seconds([&] {
                       for (int i = 0; i < reps; ++i) EncodeBatchBody(batch, body);
                     }) /
                     reps);
    std::vector<Bytef> out(compressBound(batch.size()));
    zlibOnly.push_back(Seconds([&] {
                         for (int i = 0; i < reps; ++i) {
                           uLongf size = out.size();
                           compress2(out.data(), &size, reinterpret_cast<const Bytef*>(batch.data()), batch.size(), 9);
                         }
                       }) /
                       reps);
  }
  std::string body;
  EncodeBatchBody(batch, body);
  double e = Median(encode), z = Median(zlibOnly);
  std::printf("encode: batch of 30 records, %zu bytes of text -> %zu bytes of body\n", batch.size(), body.size());
  std::printf(
      "encode: %.1f us (gzip + Base64 + URL-encoding) vs zlib level 9 alone %.1f us: ratio %.2f (goal <= 1.20)\n",
      e * 1e6, z * 1e6, e / z);

  // 3. FlushAll of a full queue (1024 records, 35 batches) to the loopback collector.
  analytics_test::CollectorProcess collector;
  std::vector<double> flushes;
  for (int r = 0; r < 5; ++r) {
    Sdk::Init(folder, collector.url(), "0F8E2A7C-1D2B-4C3D-9E8F-A1B2C3D4E5F6", false);
    Sdk::RegisterSuperProperties(SuperProperties());
    for (int i = 0; i < 1024; ++i) Sdk::Track("OvEventTask", TaskProperties(i));
    bool ok = true;
    flushes.push_back(Seconds([&] { ok = Sdk::FlushAll(); }));
    Sdk::Destroy();
    if (!ok) {
      std::printf("flush: FAILED\n");
      return 1;
    }
  }
  double f = Median(flushes);
  std::printf(
      "flush: 1024 records in 35 batches to the loopback collector: %.1f ms (%.2f ms per batch, %.0f records/s)\n",
      f * 1e3, f * 1e3 / 35, 1024 / f);
  std::remove((folder + StagingConsumer::kStagingFileName).c_str());
  std::remove(folder.c_str());
  curl_global_cleanup();
  return 0;
}
