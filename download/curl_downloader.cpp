#include "download/curl_downloader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "download/digest_verdict.h"
#include "download/file_digest.h"
#include "download/following_digest.h"
#include "download/package_signature.h"
#include "platform/file_system.h"
#include "utils/debug_log.h"
#include "utils/text.h"

namespace {

// Digests the partial file on a thread of its own while the client writes it, so that verification
// after the transfer has only the last bytes left. Stopped (and joined) by Stop() or at its end.
class PartialFileFollower {
 public:
  PartialFileFollower(const std::string& partPath, bool sha256)
      : digest_({{partPath, FollowingDigest::kUnknownLength}}, sha256) {
    try {
      thread_ = std::thread([this] { Follow(); });
    } catch (const std::system_error&) {
      // No thread: nothing is followed, and the finished file is digested whole.
    }
  }
  ~PartialFileFollower() { Stop(); }
  PartialFileFollower(const PartialFileFollower&) = delete;
  PartialFileFollower& operator=(const PartialFileFollower&) = delete;

  void Stop() {
    {
      platform::MutexLock lock(mutex_);
      stopping_ = true;
    }
    wake_.NotifyAll();
    if (thread_.joinable()) thread_.join();
  }

  // After Stop(): the digest of `dest` if it is the partial file followed, renamed, else empty.
  std::string Finish(const std::string& dest) { return digest_.Finish({dest}); }
  // After a Finish that gave a digest, with `sha256`: the SHA-256 digest of the same bytes.
  const std::string& Sha256() const { return digest_.Sha256(); }
  // The file followed (after a Finish that gave a digest, the file the digest is of).
  platform::FileIdentity File() const { return digest_.SegmentFile(0); }

 private:
  void Follow() {
    for (;;) {
      if (digest_.CatchUp(8 << 20)) {
        platform::MutexLock lock(mutex_);
        if (stopping_) return;
        continue;
      }
      // Nothing new: look again shortly (the client's writes come in blocks of a megabyte).
      platform::MutexLock lock(mutex_);
      if (wake_.WaitFor(mutex_, std::chrono::milliseconds(20), [this]() REQUIRES(mutex_) { return stopping_; })) return;
    }
  }

  FollowingDigest digest_;
  platform::Mutex mutex_;
  platform::CondVar wake_;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace

CCurlDownloader::CCurlDownloader(const DownloadCallback& callback, const std::string& url, const std::string& savePath,
                                 const DownloadSettings& settings)
    : callback(callback),
      savePath(savePath),
      url(url),
      client(url, savePath, this, &CCurlDownloader::OnClientProgress, settings.caBundle, settings.failureReason),
      stallLimitMs_(settings.stallLimitMs),
      packageKeys_(settings.packageKeys),
      caBundle_(settings.caBundle),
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
    SetFailureKind(DownloadFailureKind::kNoDestination);
    callback(DL_CODE_FAIL, 1.0, "");
    return;
  }
  std::string dest = Utils::ToAnsi(savePath);
  PartialFileFollower follower(Utils::ToAnsi(client.GetFilePath(true)), packageKeys_.required);
  int budget = kBudget;
  client.SetStallLimit(stallLimitMs_);
  int r = client.Start();
  DownloadFailureKind cause = DownloadFailureKind::kOther;
  while (r != 0) {
    // A file that could not be written stays the cause: the tries after it only meet what it left.
    if (cause != DownloadFailureKind::kCannotWrite) cause = client.FailureKind(r);
    budget -= r == CURLE_PARTIAL_FILE ? 1 : 2;
    if (worker.closing()) return;  // the owner is going away: no more events
    if (budget <= 0) {
      SetFailureKind(cause);
      callback(DL_CODE_FAIL, static_cast<double>(r), kLibCurlText);
      return;
    }
    DEBUG_LOG("CurlDownLoader Code=%d\r\n", r);
    if (!worker.Pause(kPauseMs)) return;
    r = client.Start();
  }
  follower.Stop();
  if (worker.closing()) return;
  std::string expected = Utils::GetUrlMd5(client.RealUrl());
  std::string actual;
  std::string sha256;
  const bool signing = packageKeys_.required;
  // Without a digest to check (nor a signature), the package is the file the client wrote.
  platform::FileIdentity package = client.WrittenFile();
  if (Utils::IsUsableExpectedMd5(expected) || signing) {
    // A partial file that shrank or was replaced on a resume, or a short read, leaves the followed
    // digest empty: the destination is then digested whole.
    actual = follower.Finish(dest);
    package = follower.File();
    sha256 = follower.Sha256();
    if (actual.empty()) {
      DEBUG_LOG("followed digest given up\r\n");
      actual = Utils::GetFileMd5(dest, &package, signing ? &sha256 : nullptr);
    }
    // The digest of a large package takes a while: the owner may have begun to go meanwhile.
    if (worker.closing()) return;
  }
  DigestVerdict verdict = JudgeDigest(expected, actual, retried);
  std::string notice;
  if (verdict.notice != DigestNotice::kNone) {
    notice = verdict.notice == DigestNotice::kMismatch ? "curl文件md5校验失败" : "curl获取url-md5失败";
  }
  if (verdict.closingCode == DL_CODE_SUCCESS && signing) {
    // The signature is of the bytes digested, which are those of `package`, whatever bears the
    // destination's name meanwhile.
    SignatureCheck check =
        FetchAndCheckSignature(client.RealUrl(), sha256, packageKeys_, caBundle_, worker.closingFlag());
    if (worker.closing()) return;
    if (!check.good) {
      DEBUG_LOG("package signature refused: %s\r\n", check.reason.c_str());
      notice = "curl文件签名校验失败 (" + check.reason + ")";
      std::remove(dest.c_str());
      verdict.closingCode = DL_CODE_FAIL;
      SetFailureKind(DownloadFailureKind::kSignatureInvalid);
    }
  }
  if (!notice.empty()) {
    callback(DL_CODE_MD5, 0.0, notice);
    if (worker.closing()) return;  // destroyed while the notice was delivered
  }
  if (verdict.closingCode == DL_CODE_RETRY) retried = true;
  if (verdict.closingCode == DL_CODE_SUCCESS) {
    platform::MutexLock lock(packageMutex_);
    package_ = package;
  }
  if (verdict.notice == DigestNotice::kMismatch && verdict.closingCode == DL_CODE_FAIL) {
    SetFailureKind(DownloadFailureKind::kDigestMismatch);
  }
  callback(verdict.closingCode, 0.0, kLibCurlText);
}

platform::FileIdentity CCurlDownloader::PackageFile() const {
  platform::MutexLock lock(packageMutex_);
  return package_;
}

int64_t CCurlDownloader::BytesReceived() const {
  int64_t bytes = 0;
  for (bool part : {false, true}) bytes += std::max<int64_t>(0, platform::FileSize(client.GetFilePath(part)));
  return bytes;
}
