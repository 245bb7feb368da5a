#include "download/curl_downloader.h"

#include <algorithm>
#include <cstdio>

#include "download/digest_verdict.h"
#include "download/file_digest.h"
#include "platform/file_system.h"
#include "utils/debug_log.h"
#include "utils/text.h"

CCurlDownloader::CCurlDownloader(const DownloadCallback& callback, const std::string& url,
                                 const std::string& savePath, const DownloadSettings& settings)
    : callback(callback),
      savePath(savePath),
      url(url),
      client(url, savePath, this, &CCurlDownloader::OnClientProgress, settings.caBundle, settings.failureReason),
      stallLimitMs_(settings.stallLimitMs),
      worker([this] { dlThreadFun(); }) {
  // Every engine starts without leftovers: a partial file of an earlier run may belong to another
  // package.
  std::string part = Utils::ToAnsi(client.GetFilePath(true));
  if (!part.empty()) std::remove(part.c_str());
}

CCurlDownloader::~CCurlDownloader() {
  worker.Close();
  client.Cancel();
  worker.Join();
}

void CCurlDownloader::Start() { worker.Start(); }

void CCurlDownloader::OnClientProgress(void* owner, double speed, double, double percent) {
  auto* self = static_cast<CCurlDownloader*>(owner);
  if (speed > 0 && percent <= 100.0 && !self->worker.closing()) {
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
    if (worker.closing()) return;  // the owner is going away: no more events
    if (budget <= 0) {
      callback(DL_CODE_FAIL, static_cast<double>(r), kLibCurlText);
      return;
    }
    DEBUG_LOG("CurlDownLoader Code=%d\r\n", r);
    if (!worker.Pause(kPauseMs)) return;
    r = client.Start();
  }
  if (worker.closing()) return;
  std::string expected = Utils::GetUrlMd5(client.RealUrl());
  std::string actual;
  if (Utils::IsUsableExpectedMd5(expected)) {
    actual = Utils::GetFileMd5(Utils::ToAnsi(savePath));
    // The digest of a large package takes a while: the owner may have begun to go meanwhile.
    if (worker.closing()) return;
  }
  DigestVerdict verdict = JudgeDigest(expected, actual, retried);
  if (verdict.notice != DigestNotice::kNone) {
    callback(DL_CODE_MD5, 0.0,
             verdict.notice == DigestNotice::kMismatch ? "curl文件md5校验失败" : "curl获取url-md5失败");
    if (worker.closing()) return;  // destroyed while the notice was delivered
  }
  if (verdict.closingCode == DL_CODE_RETRY) retried = true;
  callback(verdict.closingCode, 0.0, kLibCurlText);
}

int64_t CCurlDownloader::BytesReceived() const {
  int64_t bytes = 0;
  for (bool part : {false, true}) bytes += std::max<int64_t>(0, platform::FileSize(client.GetFilePath(part)));
  return bytes;
}
