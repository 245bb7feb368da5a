// download_run TYPE URL DEST [CA_BUNDLE]: runs one engine chosen by DownloadType to its end, as the
// orchestrator would (a DL_CODE_RETRY is answered by Start from inside the callback). Prints every
// event as "EVENT <code> <value> <text>" on standard output, flushed, and exits 0 after
// DL_CODE_SUCCESS, 1 after DL_CODE_FAIL, 2 on bad arguments. The tests kill it mid-transfer.
#include <curl/curl.h>

#include <QCoreApplication>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "download/downloader.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: download_run TYPE URL DEST [CA_BUNDLE]\n");
    return 2;
  }
  QCoreApplication app(argc, argv);  // the system engine's service needs one
  curl_global_init(CURL_GLOBAL_ALL);
  std::mutex mutex;
  std::condition_variable done;
  int result = -1;
  std::unique_ptr<CDownloader> engine;
  DownloadSettings settings;
  if (argc > 4) settings.caBundle = argv[4];
  DownloadCallback callback = [&](int code, double value, const std::string& text) {
    std::printf("EVENT %d %.17g %s\n", code, value, text.c_str());
    std::fflush(stdout);
    if (code == DL_CODE_RETRY) {
      engine->Start();
      return;
    }
    if (code == DL_CODE_SUCCESS || code == DL_CODE_FAIL) {
      std::lock_guard<std::mutex> lock(mutex);
      result = code == DL_CODE_SUCCESS ? 0 : 1;
      done.notify_all();
    }
  };
  engine = CreateDownloader(std::atoi(argv[1]), callback, argv[2], argv[3], settings);
  engine->Start();
  {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return result >= 0; });
  }
  engine.reset();
  curl_global_cleanup();
  return result;
}
