// The platform's URL download service: fetches one URL into one file while reporting progress, the
// way the system's URL moniker download does on Windows. Backed by Qt Network (QNetworkAccessManager on
// the calling thread's own event loop); no Qt type appears here. As the Windows service lives in a
// library of its own, this one lives in a module built into the executable and loaded when a thread is
// first prepared (url_download_module.h): Qt Network and the libraries under it are not loaded with
// the program.
//
// Results are HRESULT-like 32-bit numbers (negative for failures), chosen in one place:
//   0x00000000 S_OK                        the file is complete at `path`
//   0x80004004 E_ABORT                     the progress callback or the cancel flag stopped the transfer
//   0x80004005 E_FAIL                      any other failure of the network stack
//   0x800401F0 CO_E_NOTINITIALIZED         the thread was not prepared (no Qt application object)
//   0x800C0002 INET_E_INVALID_URL          the address cannot be parsed
//   0x800C0004 INET_E_CANNOT_CONNECT       connection refused
//   0x800C0005 INET_E_RESOURCE_NOT_FOUND   host name not found
//   0x800C0008 INET_E_DOWNLOAD_FAILURE     the server answered 400 or more, closed the connection, or
//                                          sent more than options.maxBytes
//   0x800C000B INET_E_CONNECTION_TIMEOUT   no data for the transfer time-out, or too little for the
//                                          low-speed period
//   0x800C000D INET_E_UNKNOWN_PROTOCOL     a scheme the service does not speak
//   0x800C000E INET_E_SECURITY_PROBLEM     TLS handshake failed (certificate or host name not trusted)
//   0x800C0014 INET_E_REDIRECT_FAILED      too many or insecure redirects
//   0x8007xxxx HRESULT_FROM_WIN32          the local file could not be written or put in place
//                                          (xxxx: the Windows error of platform::WindowsErrorFromErrno)
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

inline constexpr int32_t kUrlOk = 0;
inline constexpr int32_t kUrlAbort = static_cast<int32_t>(0x80004004u);
inline constexpr int32_t kUrlFail = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t kUrlNotInitialized = static_cast<int32_t>(0x800401F0u);
inline constexpr int32_t kUrlInvalidUrl = static_cast<int32_t>(0x800C0002u);
inline constexpr int32_t kUrlCannotConnect = static_cast<int32_t>(0x800C0004u);
inline constexpr int32_t kUrlResourceNotFound = static_cast<int32_t>(0x800C0005u);
inline constexpr int32_t kUrlDownloadFailure = static_cast<int32_t>(0x800C0008u);
inline constexpr int32_t kUrlConnectionTimeout = static_cast<int32_t>(0x800C000Bu);
inline constexpr int32_t kUrlUnknownProtocol = static_cast<int32_t>(0x800C000Du);
inline constexpr int32_t kUrlSecurityProblem = static_cast<int32_t>(0x800C000Eu);
inline constexpr int32_t kUrlRedirectFailed = static_cast<int32_t>(0x800C0014u);

// HRESULT_FROM_WIN32 of a Windows error number.
inline int32_t HresultFromWin32(uint32_t error) {
  return error == 0 ? kUrlOk : static_cast<int32_t>((error & 0xFFFFu) | 0x80070000u);
}

// (bytes so far, total bytes or 0 while unknown) -> true to go on, false to abort (E_ABORT).
using UrlProgressCallback = std::function<bool(uint64_t progress, uint64_t progressMax)>;

struct UrlDownloadOptions {
  std::string caBundle;                       // extra trusted authorities (PEM) besides the system's; checks stay on
  int transferTimeoutMs = 60000;              // a transfer without data for this long fails (connection time-out)
  const std::atomic<bool>* cancel = nullptr;  // polled while waiting; set: the transfer ends (E_ABORT)
  // A transfer that receives fewer than lowSpeedWindowMs / 1000 bytes of its body in any such period
  // (counted from its request) ends as a connection time-out; negative: no such rule.
  int lowSpeedWindowMs = -1;
  int64_t maxBytes = INT64_MAX;     // a body that goes past this many bytes is cut: INET_E_DOWNLOAD_FAILURE
  std::string* finalUrl = nullptr;  // when given: receives the address of the last request (after redirects)
};

// Prepares / releases the calling thread for the service (the counterpart of CoInitialize and
// CoUninitialize). The process must hold a Qt application object (the window's, or a QCoreApplication
// made by main); without one, or when the service's module cannot be loaded (the trace says why),
// preparation fails and every download returns CO_E_NOTINITIALIZED.
bool InitializeUrlDownloadThread();
void UninitializeUrlDownloadThread();

// Fetches `url` (percent-encoded UTF-8; "file:///" addresses too) into `path`, following redirects that
// do not drop from HTTPS to HTTP. The body goes to a temporary file beside `path` ("<path>.urldl", made
// afresh: whatever held that name is removed, and a link is never followed) that replaces `path` only
// when complete, so `path` never holds a partial download. Blocks the calling
// thread, which runs its own event loop meanwhile; `progress` is called on it.
int32_t UrlDownloadToFile(const std::string& url, const std::string& path, const UrlProgressCallback& progress,
                          const UrlDownloadOptions& options = {});

}  // namespace platform
