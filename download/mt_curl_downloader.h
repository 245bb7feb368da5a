// CMTCurlDownloader: the segmented engine (DownloadType 3).
//
// One header request finds the final URL, the length and the expected digest; the package is split
// into one part (below 20 MiB) or two, each fetched by a detached part thread into its own part file
// ("<savePath>_0", "<savePath>_1") with a retry budget; a detached completion thread waits for the
// parts, joins them into the destination, verifies the digest and emits the closing event. Part files
// survive a failed attempt that had reported progress, so the one restart (DL_CODE_RETRY) continues
// them.
//
// Threads: the worker "ABDEF" plans an attempt and starts the others; the part threads emit
// DL_CODE_PROGRESS; the completion thread emits DL_CODE_MD5 and the closing event (the worker emits
// DL_CODE_START, and DL_CODE_FAIL when discovery fails). While the join copies part 1, the end of the
// digest runs on a thread of the completion thread's own, which has ended before any event. With
// DownloadSettings::packageKeys required, the completion thread checks a package whose digest passed
// against its signature before DL_CODE_SUCCESS (see DownloadSettings).
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "download/attempt_worker.h"
#include "download/downloader.h"
#include "download/following_digest.h"
#include "platform/file_system.h"
#include "platform/mutex.h"

// One byte range of the package.
struct DownloadPartNode {
  // Values of `status` besides libcurl's last result (the numbers are part of the closing events).
  static constexpr int kToFetch = -1;
  static constexpr int kComplete = 0;
  static constexpr int kUnusable = -2;  // the part file (or the part's thread) could not be had

  FILE* file = nullptr;                // the part file, open (appending) while the range is fetched
  int32_t start = 0;                   // absolute offset of the next byte to fetch
  int32_t end = 0;                     // absolute offset of the range's last byte (inclusive)
  int32_t askedFrom = 0;               // start of the range the current transfer asked for
  CURL* handle = nullptr;              // kept across the part's retries
  std::string url;                     // realUrl at planning time
  std::string path;                    // the part file
  int status = kToFetch;               // kToFetch, kComplete, kUnusable, else libcurl's last result
  std::atomic<int64_t> downloaded{0};  // bytes of this part in its file; read by the other part thread
};

class CMTCurlDownloader : public CDownloader {
 public:
  static constexpr int kBudget = 12;
  static constexpr int kPauseMs = 400;
  static constexpr int32_t kPartUnit = 10485760;  // 10 MiB: n = length / unit, clamped to 1..2
  static constexpr int32_t kMinLength = 256;
  // Nice steps by which the thread of part 1 runs below the others (a third of their share of a busy
  // processor).
  static constexpr int kLaterPartPriorityDrop = 5;

  // Copies the arguments, deletes the destination and both part files.
  CMTCurlDownloader(const DownloadCallback& callback, const std::string& url, const std::string& savePath,
                    const DownloadSettings& settings = {});
  // Cancels a running attempt (its transfers end, no further events) and waits for all its threads.
  ~CMTCurlDownloader() override;

  // Waits for an earlier worker and runs Start_Down on a new one (AttemptWorker). Safe from the
  // completion thread (the usual answer to DL_CODE_RETRY); on the worker itself the request is deferred
  // to the end of the current planning.
  void Start() override;

  // The destination and both part files.
  int64_t BytesReceived() const override;
  platform::FileIdentity PackageFile() const override;

  // "<narrowDest>_<index>".
  static std::string PartPath(const std::string& narrowDest, int index);
  // Deletes "<dest>_0" and "<dest>_1", whether or not they exist.
  void DeletePartFiles();

  // The planned sizes of the parts for a package length: one part below 2 x 10 MiB, else two, the
  // last taking the remainder.
  static std::vector<int32_t> PartSizes(int32_t fileLength);

  // libcurl callbacks (public for the library, not for callers).
  static size_t PartWrite(char* data, size_t size, size_t count, void* part);
  static int PartProgress(void* engine, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

 private:
  void Start_Down();
  // False when the discovery failed; `failure` then says why.
  bool getRealDownloadUrl(const std::string& narrowUrl, DownloadFailureKind& failure);
  void downloadThreadFun(DownloadPartNode* part);
  int downloadExe(DownloadPartNode* part);
  void waitForFinishThreadFun();
  // Joins the part files into the destination; false when any step fails (nothing reported yet).
  // `beside`, when given, runs once the sizes of all parts have been checked and has ended before part
  // 0 is renamed: on a thread of its own while part 1 is copied (on this one when there is no part to
  // copy or no thread to be had); it does not run when the join fails before. `reading`, when given, is
  // the digest that `beside` finishes: the copy follows it, and what has been copied and digested is
  // discarded from the part files step by step.
  // `joined`, when given, is set to the files put together, part 0's (the package's) first.
  bool JoinParts(const std::string& narrowDest, const std::function<void()>& beside = {},
                 const FollowingDigest* reading = nullptr, std::vector<platform::FileIdentity>* joined = nullptr);
  void ClearParts();
  // The pause before the next part thread starts: the worker digests what part 0 has written meanwhile.
  void PauseDigesting(int ms);
  // Counts a detached thread in and out, so that the destructor can wait for all of them.
  void ThreadBegins() EXCLUDES(worker.mutex());
  void ThreadEnds() EXCLUDES(worker.mutex());
  double LastPercent() const EXCLUDES(progressMutex_);

  std::vector<std::unique_ptr<DownloadPartNode>> parts;
  DownloadCallback callback;
  std::string savePath;
  std::string url;
  std::string realUrl;
  int32_t fileLength = -1;
  std::string expectedMd5;
  double lastPercent GUARDED_BY(progressMutex_) = 0.0;
  std::atomic<int32_t> runningParts{0};
  int64_t lastProgressSecond GUARDED_BY(progressMutex_) = 0;
  bool retried = false;
  DownloadSettings settings_;

  mutable platform::Mutex progressMutex_;  // the progress throttle (lastProgressSecond and lastPercent) and package_
  platform::FileIdentity package_ GUARDED_BY(progressMutex_);

  // The worker, the closing flag and the engine's state lock (worker.mutex(), which guards
  // liveThreads_; worker.changed() tells that a detached thread ended, a part ended or the engine is
  // closing).
  // The digest of the part files, made by the worker for each attempt with a digest to check, fed by it
  // during its pause between the part threads, then handed to the completion thread, which starts after
  // that pause (each in turn is its only user).
  std::unique_ptr<FollowingDigest> followed_;
  std::vector<std::string> followedFiles_;

  AttemptWorker worker;
  int liveThreads_ GUARDED_BY(worker.mutex()) = 0;  // detached part and completion threads still running
};
