// The download engine interface, the event contract of one attempt and the choice of engine.
//
// An engine fetches one URL into one destination file on its own worker thread and reports everything
// through one DownloadCallback. One attempt emits, in this order: DL_CODE_START; any number of
// DL_CODE_PROGRESS; at most one DL_CODE_MD5; exactly one closing event (DL_CODE_SUCCESS, DL_CODE_FAIL or
// DL_CODE_RETRY). The closing event comes after every other event of its attempt, possibly from another
// engine thread. On DL_CODE_RETRY the owner calls Start() again, typically from inside the callback;
// the next attempt begins only after the current attempt's closing event has been delivered.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "download/download_failure.h"
#include "download/package_signature.h"
#include "platform/file_system.h"

// code, value, text. The text is valid only for the call. Invoking an empty callback throws
// std::bad_function_call: every engine needs a real one.
using DownloadCallback = std::function<void(int code, double value, const std::string& text)>;

// Receives the text of a failure reason that the owner may report (see DownloadSettings).
using FailureReasonSink = std::function<void(const std::string& reason)>;

// Download events (the callback's code).
inline constexpr int DL_CODE_START = 1001;     // 1.0, "": the worker has begun an attempt
inline constexpr int DL_CODE_PROGRESS = 1002;  // fraction done 0.0..1.0, ""
inline constexpr int DL_CODE_SUCCESS = 1003;   // 0.0, "LibCurl" or "URLDownloadToFile"
inline constexpr int DL_CODE_FAIL = 1004;      // failing code (see each engine), text as above
inline constexpr int DL_CODE_RETRY = 1005;     // 0.0 or a failing part's status, "LibCurl"
inline constexpr int DL_CODE_MD5 = 1006;       // 0.0, a digest notice; never closes an attempt

// True for a "file:///" URL, which names a local path rather than a resource of a server.
bool IsFileUrl(const std::string& url);

// The URL as libcurl takes it: UTF-8, except a file URL, which names a local path in the ANSI code
// page.
std::string LibcurlUrl(const std::string& url);

// Texts of the closing events.
inline constexpr const char* kLibCurlText = "LibCurl";
inline constexpr const char* kUrlDownloadText = "URLDownloadToFile";

inline constexpr int64_t kMaxPackageBytes = 2147483647;
inline constexpr int kStallLimitMs = 120000;
inline constexpr int kLowSpeedWindowMs = 30000;

// What an engine takes from the installer's configuration. The download layer sits below the
// configuration record, so the owner copies these values in when it creates an engine.
struct DownloadSettings {
  // A PEM file of extra certificate authorities trusted for HTTPS besides the system's ("CaBundle" /
  // -cabundle=). Empty: the system's authorities only. Certificates and host names are always checked.
  std::string caBundle;
  // False when the HTTP library is known not to be usable (`curlReady`): the segmented engine then fails
  // its discovery at once. The engine also asks the library itself (platform::HttpLibraryUsable), whose
  // initialisation start-up leaves running on a helper thread.
  bool curlReady = true;
  // The most a package may hold (2 GiB - 1, what the segmented engine's 32-bit offsets allow). The
  // system engine, which learns no length beforehand, cuts and fails a transfer that goes past it.
  int64_t maxPackageBytes = kMaxPackageBytes;
  // The single-stream engine ends an attempt once no byte of the package has come for this long,
  // header requests and retries included (kStallLimitMs; tests shorten it).
  int stallLimitMs = kStallLimitMs;
  // The system engine ends a transfer that receives less than a byte per second over this period
  // (kLowSpeedWindowMs; tests shorten it), so that its three tries end within three minutes.
  int lowSpeedWindowMs = kLowSpeedWindowMs;
  // Told why a length discovery failed ("1.获取文件大小的状态码为=404；"), on the engine's thread; the
  // owner reports it. Empty: the reason is dropped. Must not throw.
  FailureReasonSink failureReason;
  // The keys of a build whose packages are signed by their maker (the owner fills them from the
  // build's list). When `packageKeys.required`, every engine digests the package with SHA-256 as it
  // writes it, and after the digest check fetches "<final URL>.sig" (FetchAndCheckSignature; the system
  // engine through its own service, with the same limits) and verifies it: a package whose signature
  // does not verify is deleted and the attempt ends with DL_CODE_MD5 ("...文件签名校验失败 (reason)")
  // and DL_CODE_FAIL (0.0) of kind kSignatureInvalid, never a restart. Not required: no signature is
  // fetched.
  PackageKeys packageKeys;
};

class CDownloader {
 public:
  virtual ~CDownloader() = default;

  // Starts an attempt on the engine's worker thread and returns at once. Called once to begin and once
  // more in answer to DL_CODE_RETRY (also from inside the callback, on an engine thread); never while
  // an attempt of the owner's own making is running, never from two threads at once.
  //
  // An engine must be destroyed only when no attempt is running (after the closing event has been
  // delivered) or at process end, and never from inside its own callback. A destructor that finds an
  // attempt still running cancels the transfer, emits nothing more and waits for its threads.
  virtual void Start() = 0;

  // The bytes of the package the engine holds on disk now, in whatever files it keeps them (its
  // private names stay its own). Any thread; a file that is being written counts as far as it goes.
  virtual int64_t BytesReceived() const = 0;

  // The file this engine put at the destination with its last DL_CODE_SUCCESS: the one whose bytes it
  // digested and found to match (without a digest to check, the one it wrote). The owner runs only that
  // file. Set before DL_CODE_SUCCESS is emitted: read it in the reaction to that event or later; unknown
  // before.
  virtual platform::FileIdentity PackageFile() const = 0;
  // What the last DL_CODE_FAIL meant (kOther before any). The engine records it before it emits the
  // event, so the owner may read it from inside the callback or any time after. Any thread.
  DownloadFailureKind failureKind() const { return failureKind_.load(); }

 protected:
  void SetFailureKind(DownloadFailureKind kind) { failureKind_.store(kind); }

 private:
  std::atomic<DownloadFailureKind> failureKind_{DownloadFailureKind::kOther};
};

// Deletes every file an engine keeps for `savePath`: the destination, the single-stream engine's
// partial file, the segmented engine's part files and the system download service's temporary file.
// Only while no engine for it runs.
void DeleteDownloadFiles(const std::string& savePath);

// The engine for a `DownloadType`: 2 the system engine (CWinDownloader), 3 the segmented engine
// (CMTCurlDownloader), any other value the single-stream engine (CCurlDownloader).
std::unique_ptr<CDownloader> CreateDownloader(int downloadType, const DownloadCallback& callback,
                                              const std::string& url, const std::string& savePath,
                                              const DownloadSettings& settings = {});
