#include "app/failure_words.h"

#include <curl/curl.h>

#include "download/downloader.h"
#include "platform/http_library.h"
#include "platform/url_download_service.h"

namespace {

constexpr const char* kNoSpace = "磁盘空间不足，无法保存安装包";
constexpr const char* kCannotWrite = "无法写入安装包文件";
constexpr const char* kServerStatus = "服务器返回了错误状态";
constexpr const char* kServerBroke = "服务器返回了错误或中断了传输";
constexpr const char* kTimeout = "服务器长时间没有响应";
constexpr const char* kNoConnection = "无法连接到下载服务器";
constexpr const char* kConnectionBroke = "下载连接中断";
constexpr const char* kSecure = "无法建立安全连接";
constexpr const char* kDigest = "下载的安装包与校验值不符";
constexpr const char* kNoLength = "服务器没有提供可用的安装包（错误状态或大小不足）";
constexpr const char* kNoDestination = "没有保存安装包的位置";
constexpr const char* kHttpLibrary = "无法使用 HTTP 库 (HTTP library unavailable)";
constexpr const char* kNetwork = "当前网络环境较差，请在网络通畅时进行重试";

// The client's own codes besides libcurl's (download/curl_client.h) and the segmented engine's
// unusable part file.
constexpr int32_t kReplaceFailed = -995;
constexpr int32_t kOpenFailed = -996;
constexpr int32_t kTooSmall = -998;
constexpr int32_t kPartFileUnusable = -2;

// Windows errors inside HRESULT_FROM_WIN32 that mean a full disk.
bool IsDiskFullHresult(int32_t code) {
  uint32_t value = static_cast<uint32_t>(code);
  if ((value & 0xFFFF0000u) != 0x80070000u) return false;
  uint32_t error = value & 0xFFFFu;
  return error == 112 || error == 39;  // ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL
}

std::string SystemEngineWords(const DownloadFailure& f) {
  if (IsDiskFullHresult(f.code)) return kNoSpace;
  if ((static_cast<uint32_t>(f.code) & 0xFFFF0000u) == 0x80070000u) return f.diskNearlyFull ? kNoSpace : kCannotWrite;
  switch (f.code) {
    case platform::kUrlDownloadFailure: return kServerBroke;
    case platform::kUrlConnectionTimeout: return kTimeout;
    case platform::kUrlCannotConnect:
    case platform::kUrlResourceNotFound:
    case platform::kUrlInvalidUrl:
    case platform::kUrlUnknownProtocol: return kNoConnection;
    case platform::kUrlSecurityProblem: return kSecure;
    default: return kNetwork;
  }
}

std::string LibCurlWords(const DownloadFailure& f) {
  switch (f.code) {
    case CURLE_WRITE_ERROR:
    case kOpenFailed:
    case kReplaceFailed:
    case kPartFileUnusable: return f.diskNearlyFull ? kNoSpace : kCannotWrite;
    case CURLE_HTTP_RETURNED_ERROR: return kServerStatus;
    case CURLE_OPERATION_TIMEDOUT: return kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return kNoConnection;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR: return kConnectionBroke;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return kSecure;
    case kTooSmall: return kNoLength;
    default: return kNetwork;
  }
}

}  // namespace

std::string DownloadFailureWords(const DownloadFailure& f) {
  if (f.engineText.empty() && f.code == 1) return kNoDestination;
  // A mismatch ends the attempt with 0: the digest is the cause, whichever engine found it.
  if (f.digestMismatch && f.code == 0) return kDigest;
  if (f.engineText == kUrlDownloadText) return SystemEngineWords(f);
  // Without the library the libcurl engines fail as if the server or the network had: whatever their
  // code, the library is the cause.
  if (platform::HttpLibraryUnavailable()) return kHttpLibrary;
  return LibCurlWords(f);
}
