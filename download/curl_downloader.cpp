#include "download/curl_downloader.h"

#include <cstdio>

#include "download/file_digest.h"
#include "platform/clock.h"
#include "utils/debug_log.h"
#include "utils/text.h"

CCurlDownloader::CCurlDownloader(const DownloadCallback& callback, const std::string& url,
                                 const std::string& savePath, const DownloadSettings& settings)
    : callback(callback),
      savePath(savePath),
      url(url),
      client(url, savePath, this, &CCurlDownloader::OnClientProgress, settings.caBundle),
      stallLimitMs_(settings.stallLimitMs) {
  // Every engine starts without leftovers: a partial file of an earlier run may belong to another
  // package.
  std::string part = Utils::ToAnsi(client.GetFilePath(true));
  if (!part.empty()) std::remove(part.c_str());
}

CCurlDownloader::~CCurlDownloader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_.store(true);
    restartPending_ = false;
  }
  wake_.notify_all();
  client.Cancel();
  worker.reset();
}

void CCurlDownloader::Start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (worker && worker->threadId() == platform::CurrentThreadId()) {
      // Waiting for this very thread would never end: the worker runs the next attempt itself.
      restartPending_ = true;
      return;
    }
  }
  worker.reset();  // waits for an earlier worker
  worker = std::make_unique<Utils::Thread>(this, "ABDEF", [](void* self) {
    static_cast<CCurlDownloader*>(self)->WorkerBody();
  });
  worker->Resume();
}

void CCurlDownloader::WorkerBody() {
  for (;;) {
    dlThreadFun();
    std::lock_guard<std::mutex> lock(mutex_);
    if (!restartPending_ || closing_.load()) return;
    restartPending_ = false;
  }
}

bool CCurlDownloader::Pause(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return closing_.load(); });
}

void CCurlDownloader::OnClientProgress(void* owner, double speed, double, double percent) {
  auto* self = static_cast<CCurlDownloader*>(owner);
  if (speed > 0 && percent <= 100.0 && !self->closing_.load()) {
    self->callback(DL_CODE_PROGRESS, percent / 100.0, "");
  }
}

void CCurlDownloader::dlThreadFun() {
  callback(DL_CODE_START, 1.0, "");
  if (savePath.empty()) {
    // There is nowhere to put the package: the attempt ends with its failure.
    callback(DL_CODE_FAIL, 1.0, "");
    return;
  }
  int budget = kBudget;
  client.SetStallLimit(stallLimitMs_);
  int r = client.Start();
  while (r != 0) {
    budget -= r == CURLE_PARTIAL_FILE ? 1 : 2;
    if (closing_.load()) return;  // the owner is going away: no more events
    if (budget <= 0) {
      callback(DL_CODE_FAIL, static_cast<double>(r), kLibCurlText);
      return;
    }
    DEBUG_LOG("CurlDownLoader Code=%d\r\n", r);
    if (!Pause(kPauseMs)) return;
    r = client.Start();
  }
  if (closing_.load()) return;
  std::string expected = Utils::GetUrlMd5(client.RealUrl());
  if (Utils::IsUsableExpectedMd5(expected)) {
    std::string actual = Utils::GetFileMd5(Utils::ToAnsi(savePath));
    // The digest of a large package takes a while: the owner may have begun to go meanwhile.
    if (closing_.load()) return;
    if (actual.size() == 32 && actual != expected) {
      callback(DL_CODE_MD5, 0.0, "curl文件md5校验失败");
      if (closing_.load()) return;
      if (retried) {
        callback(DL_CODE_FAIL, 0.0, kLibCurlText);
      } else {
        retried = true;
        callback(DL_CODE_RETRY, 0.0, kLibCurlText);
      }
      return;
    }
  } else {
    callback(DL_CODE_MD5, 0.0, "curl获取url-md5失败");
    if (closing_.load()) return;  // destroyed while the notice was delivered
  }
  callback(DL_CODE_SUCCESS, 0.0, kLibCurlText);
}
