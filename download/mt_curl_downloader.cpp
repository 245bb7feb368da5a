#include "download/mt_curl_downloader.h"

// Placeholder until the segmented transfer lands: every attempt fails at once.
CMTCurlDownloader::CMTCurlDownloader(const DownloadCallback& callback, const std::string& url,
                                     const std::string& savePath, const DownloadSettings& settings)
    : callback(callback), savePath(savePath), url(url), settings_(settings) {}
CMTCurlDownloader::~CMTCurlDownloader() { worker.reset(); }
void CMTCurlDownloader::Start() {
  worker.reset();
  worker = std::make_unique<Utils::Thread>(this, "ABDEF", [](void* self) {
    auto* engine = static_cast<CMTCurlDownloader*>(self);
    engine->callback(DL_CODE_START, 1.0, "");
    engine->callback(DL_CODE_FAIL, 0.0, kLibCurlText);
  });
  worker->Resume();
}
