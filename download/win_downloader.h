// CWinDownloader: the system engine (DownloadType 2), on the platform's URL download service.
//
// The worker "ABDEF" is created suspended by the constructor; the first Start() resumes it and later
// calls do nothing. The attempt emits DL_CODE_START, tries the service up to three times with a
// 1000 ms pause after each failure, and ends with DL_CODE_SUCCESS or DL_CODE_FAIL (the service's
// HRESULT-like number as the value, text "URLDownloadToFile"). No discovery, no resume, no restart
// request. When the final address carries a 32-character digest in front of the file name, a package
// whose digest differs is deleted and the attempt ends with DL_CODE_MD5 ("URLDownloadToFile文件md5校验失败")
// and DL_CODE_FAIL (0.0). With DownloadSettings::packageKeys required, a package whose digest passed is
// checked against its signature (fetched through the same service) before DL_CODE_SUCCESS (see
// DownloadSettings). Every event is emitted on the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "download/downloader.h"
#include "download/package_signature.h"
#include "platform/mutex.h"
#include "utils/thread.h"

// The kind of a failure that the system download service's result names.
DownloadFailureKind UrlDownloadFailureKind(int32_t result);

class CWinDownloader : public CDownloader {
 public:
  static constexpr int kTries = 3;
  static constexpr int kPauseMs = 1000;

  // Receives the service's progress notifications and turns them into DL_CODE_PROGRESS.
  class CBindCallback {
   public:
    static constexpr int32_t kOk = 0;                                    // S_OK
    static constexpr int32_t kAbort = static_cast<int32_t>(0x80004004);  // E_ABORT

    ~CBindCallback() { cancel.store(true); }

    // S_OK to go on, E_ABORT once cancelled. No event while the maximum is unknown (0).
    int32_t OnProgress(uint64_t progress, uint64_t progressMax);

    DownloadCallback callback;  // copied in by Start()
    std::atomic<bool> cancel{false};
  };

  CWinDownloader(const DownloadCallback& callback, const std::string& url, const std::string& savePath,
                 const DownloadSettings& settings = {});
  // Aborts a running transfer (no further events) and waits for the worker.
  ~CWinDownloader() override;

  void Start() override;

  // The destination as the service has written it so far.
  int64_t BytesReceived() const override;
  platform::FileIdentity PackageFile() const override;

  // The address handed to the service: unchanged for "file:///" URLs, else bytes 33..126 kept, a
  // space as "+", every other byte as "%XX" (upper-case hexadecimal).
  static std::string EncodeUrl(const std::string& url);

 private:
  void Attempt();
  // False when `finalUrl` carries an expected digest that the destination's content does not have.
  // `package` is set to the file digested (without a digest to check, the file at the destination).
  // With `sha256`, the file is digested in any case and that receives its SHA-256 digest (raw bytes).
  bool MatchesUrlDigest(const std::string& finalUrl, platform::FileIdentity& package, std::string* sha256) const;
  // Fetches the signature of the package at `finalUrl` into "<savePath>.sig" through the service (at
  // most kMaxSignatureFileBytes, the package's own scheme only), deletes that copy and judges it.
  SignatureCheck CheckSignature(const std::string& finalUrl, const std::string& sha256);

  CBindCallback bindStatus;
  DownloadCallback callback;
  std::string savePath;
  std::string url;
  std::string caBundle_;
  int64_t maxBytes_;
  int lowSpeedWindowMs_;
  PackageKeys packageKeys_;
  mutable platform::Mutex mutex_;  // guards started_, package_ and the pause's wake-up
  platform::FileIdentity package_ GUARDED_BY(mutex_);
  platform::CondVar wake_;
  bool started_ GUARDED_BY(mutex_) = false;
  std::atomic<bool> closing_{false};
  Utils::Thread worker;  // last: it runs on the members above
};
