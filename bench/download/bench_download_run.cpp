// bench_download_run TYPE URL DEST: one whole attempt of the engine chosen by DownloadType (download,
// join, verification, up to DL_CODE_SUCCESS), timed step by step from the engine's own diagnostic
// lines (BENCH_TRACE set: also copied to standard error). BENCH_BUFFERED_JOIN set: the segmented
// engine's join copies through a buffer, as on a file system that cannot copy by itself.
// BENCH_PACKAGE_KEYS set ("KEY1;KEY2"): the engine checks the package's signature with those keys, as a
// build with VOZIZUR_PACKAGE_KEYS does. Prints
// "RESULT <code> total=<s> transfer=<s> join=<s> verify=<s>" and exits 0 on success.
#include <curl/curl.h>

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "download/downloader.h"
#include "platform/debug_sink.h"
#include "platform/random_access_file.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex mutex;
Clock::time_point transferEnd, joinStart, joinEnd;
bool sawTransferEnd = false, sawJoinStart = false, sawJoinEnd = false;
bool trace = std::getenv("BENCH_TRACE") != nullptr;

bool Has(std::string_view line, std::string_view what) { return line.find(what) != std::string_view::npos; }

// The single-stream client's "end download" of the transfer that succeeded, the segmented engine's
// "curl_easy_cleanup" after a part and "partPath::" after appending a part mark the ends of steps.
void Observe(std::string_view line) {
  Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> lock(mutex);
  if (trace) std::fprintf(stderr, "%.*s", static_cast<int>(line.size()), line.data());
  if (Has(line, "join parts")) {
    joinStart = now;
    sawJoinStart = true;
  } else if (Has(line, "(CurlClient::Start)") && Has(line, "end download")) {
    transferEnd = now;
    sawTransferEnd = true;
  } else if (Has(line, "(CMTCurlDownloader::downloadExe)") && Has(line, "curl_easy_cleanup")) {
    transferEnd = now;
    sawTransferEnd = true;
  } else if (Has(line, "partPath::")) {
    joinEnd = now;
    sawJoinEnd = true;
  }
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_download_run TYPE URL DEST\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  curl_global_init(CURL_GLOBAL_ALL);
  platform::SetDebugSink(Observe);
  if (std::getenv("BENCH_BUFFERED_JOIN") != nullptr) platform::RefuseInKernelCopyForTesting(true);
  std::condition_variable done;
  int closing = 0;
  Clock::time_point end;
  std::unique_ptr<CDownloader> engine;
  DownloadCallback callback = [&](int code, double, const std::string&) {
    if (code == DL_CODE_RETRY) {
      engine->Start();
    } else if (code == DL_CODE_SUCCESS || code == DL_CODE_FAIL) {
      std::lock_guard<std::mutex> lock(mutex);
      closing = code;
      end = Clock::now();
      done.notify_all();
    }
  };
  DownloadSettings settings;
  if (const char* keys = std::getenv("BENCH_PACKAGE_KEYS")) settings.packageKeys = ParsePackageKeys(keys);
  engine = CreateDownloader(std::atoi(argv[1]), callback, argv[2], argv[3], settings);
  Clock::time_point start = Clock::now();
  engine->Start();
  std::unique_lock<std::mutex> lock(mutex);
  done.wait(lock, [&] { return closing != 0; });
  Clock::time_point transfer = sawTransferEnd ? transferEnd : end;
  // The join runs from "join parts" to the last "partPath::"; verification is the rest after the
  // transfer (for both libcurl engines: the digest of what the transfer left, and the check).
  double join = sawJoinStart && sawJoinEnd ? Seconds(joinEnd - joinStart) : 0.0;
  std::printf("RESULT %d total=%.4f transfer=%.4f join=%.4f verify=%.4f\n", closing, Seconds(end - start),
              Seconds(transfer - start), join, Seconds(end - transfer) - join);
  std::fflush(stdout);
  lock.unlock();
  engine.reset();
  return closing == DL_CODE_SUCCESS ? 0 : 1;
}
