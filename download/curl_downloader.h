// CCurlDownloader: the single-stream engine (DownloadType other than 2 and 3).
//
// One attempt on the worker thread "ABDEF": DL_CODE_START, then CurlClient::Start under a retry budget
// of 12 (CURLE_PARTIAL_FILE costs 1, any other failure 2, a 500 ms pause between calls), then the
// digest check of the final URL's expected MD5. A first digest mismatch asks for one restart
// (DL_CODE_RETRY); the restart flag is never cleared, so a second mismatch fails. An attempt in which
// no byte of the package has come for DownloadSettings::stallLimitMs ends with CURLE_OPERATION_TIMEDOUT
// as its value. With DownloadSettings::packageKeys required, a package whose digest passed is checked
// against its signature before DL_CODE_SUCCESS (see DownloadSettings). Every event of this engine is
// emitted on its worker thread.
#pragma once

#include <string>

#include "download/attempt_worker.h"
#include "download/curl_client.h"
#include "download/downloader.h"
#include "platform/mutex.h"

class CCurlDownloader : public CDownloader {
 public:
  static constexpr int kBudget = 12;
  static constexpr int kPauseMs = 500;

  // Copies the arguments and deletes a partial file left by an earlier run ("<savePath>.part").
  CCurlDownloader(const DownloadCallback& callback, const std::string& url, const std::string& savePath,
                  const DownloadSettings& settings = {});
  // Cancels a running transfer (no further events), waits for the worker, deletes the partial file.
  ~CCurlDownloader() override;

  // Waits for an earlier worker and starts a new one (AttemptWorker). Called on the worker itself (from
  // inside the callback of a DL_CODE_RETRY), it only records the request: the next attempt runs on the
  // same thread once the current attempt has emitted its closing event.
  void Start() override;

  // The partial file and the destination.
  int64_t BytesReceived() const override;
  platform::FileIdentity PackageFile() const override;

  // The client's progress sink: DL_CODE_PROGRESS with percent / 100 while the speed is positive and the
  // percentage not above 100.
  static void OnClientProgress(void* owner, double speed, double reserved, double percent);

 private:
  void dlThreadFun();

  DownloadCallback callback;
  std::string savePath;
  std::string url;
  CurlClient client;
  bool retried = false;  // a DL_CODE_RETRY has been issued; touched on the worker only
  const int stallLimitMs_;
  const PackageKeys packageKeys_;
  const std::string caBundle_;
  mutable platform::Mutex packageMutex_;
  platform::FileIdentity package_ GUARDED_BY(packageMutex_);
  AttemptWorker worker;  // last: its thread ends before the members it uses go
};
