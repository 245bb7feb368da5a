// CurlClient: fetches one URL into one destination file through a partial file that it resumes.
//
// Discovery (final URL after redirects, resource length) runs with header-only requests and is kept
// across calls; the body goes to "<savePath>.part", which a later call continues; only a complete
// transfer replaces the destination. Progress goes, at most once per wall-clock second, to a plain
// function of the owner. Not shared between threads: every operation and the library's callbacks run
// on the owner's thread, except Cancel(), which any thread may call.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "download/downloader.h"
#include "platform/file_system.h"

class CurlClient {
 public:
  // (owner, speed in bytes per second, reserved always 0.0, percent 0..100)
  using ProgressSink = void (*)(void* owner, double speed, double reserved, double percent);

  // Results of Start() besides 0 and libcurl's codes.
  static constexpr int kReplaceFailed = -995;  // the partial file could not become the destination
  static constexpr int kOpenFailed = -996;     // the partial file cannot be opened for appending (or is not ours)
  static constexpr int kNoHandle = -997;       // no easy handle
  static constexpr int kTooSmall = -998;       // length unknown or below 1 MiB after both discoveries

  static constexpr double kMinLength = 1048576.0;

  // `caBundle`: extra trusted authorities for HTTPS; `failureReason`: told why a length request
  // failed (see DownloadSettings).
  CurlClient(const std::string& url, const std::string& savePath, void* owner, ProgressSink sink = nullptr,
             const std::string& caBundle = {}, FailureReasonSink failureReason = {});
  // Deletes the partial file and cancels.
  ~CurlClient();
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // savePath + ".part" when `part`, else savePath.
  std::string GetFilePath(bool part) const;

  // Discovery when needed, then one transfer attempt. 0 on success (the destination now holds the
  // whole resource), else a libcurl result or one of the codes above; the partial file is then kept
  // for the next call and the destination is untouched.
  int Start();

  // A header-only request that follows redirects; the caller reads the handle and releases it. Null
  // only when no handle can be created.
  CURL* Head(const std::string& url);
  // The length from a performed handle, or -1.0 (a status outside 200..399 goes to the failure-reason
  // sink).
  double GetDownloadFileLength(CURL* handle);
  // Its own header request (no redirects); the length the library reports.
  double GetDownloadFileLength_Str(const std::string& url);
  // The final URL after redirects, or `url` when none is known.
  std::string GetRealUrl_Str(const std::string& url);

  // libcurl's transfer-information callback; 1 aborts the transfer.
  static int ProgressCallback(void* client, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

  // Makes the running or next transfer end with CURLE_ABORTED_BY_CALLBACK. Thread-safe.
  void Cancel() { cancel.store(true); }

  // From now on, every call of Start() ends with CURLE_OPERATION_TIMEDOUT once no byte of the body has
  // arrived for `ms` milliseconds (header requests included): a server that accepts and never
  // answers, or trickles its headers, cannot hold the caller's retries for long. Each byte of the body
  // starts the period again. Not thread-safe (the owner's thread, between calls of Start()).
  void SetStallLimit(int ms);

  // What stopped a Start() that returned `result`: a length that was not usable because the header
  // request itself failed is named by that request's failure.
  DownloadFailureKind FailureKind(int result) const;

  const std::string& RealUrl() const { return realUrl; }
  // The partial file the last Start() wrote (after a success, the destination).
  platform::FileIdentity WrittenFile() const { return writtenFile; }
  double FileLength() const { return fileLength; }

 private:
  // The shared options of a header request, aborted by Cancel() and by the stall limit.
  int ApplyHeaderOptions(CURL* head, const std::string& address);
  static int HeaderProgress(void* client, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  bool Stalled() const;
  void NoteBodyBytes();

  std::string url;
  std::string savePath;
  void* owner;
  CURL* handle = nullptr;  // the transfer in progress, only while Start() runs
  ProgressSink progressSink;
  double fileLength = -1.0;
  int headResult_ = 0;  // the libcurl result of the last discovery's header request, or kNoHandle
  int64_t resumeFrom = -1;
  int64_t lastProgressSecond = 0;
  std::atomic<bool> cancel{false};
  int stallLimitMs = -1;        // negative: none
  int64_t stallDeadlineMs = 0;  // steady clock; written on the owner's thread during transfers
  std::string realUrl;
  platform::FileIdentity writtenFile;
  std::string caBundle;
  FailureReasonSink failureReason;
};
