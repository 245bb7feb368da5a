#include "download/win_downloader.h"

// Placeholder until the platform's URL download service lands: every attempt fails at once.
CWinDownloader::CWinDownloader(const DownloadCallback& callback, const std::string& url,
                               const std::string& savePath, const DownloadSettings& settings)
    : callback(callback), savePath(savePath), url(url), caBundle_(settings.caBundle),
      worker(this, "ABDEF", [](void* self) { static_cast<CWinDownloader*>(self)->Attempt(); }) {}
CWinDownloader::~CWinDownloader() { worker.Join(); }
void CWinDownloader::Start() {
  bindStatus.callback = callback;
  worker.Resume();
}
void CWinDownloader::Attempt() {
  callback(DL_CODE_START, 1.0, "");
  callback(DL_CODE_FAIL, -2147467259.0, kUrlDownloadText);
}
