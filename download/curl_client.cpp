/*
 * Downloads one URL to savePath through a sibling ".part" file. Start first learns the final
 * address and the body length with header requests. It then appends a possibly resumed transfer to
 * the partial file, refusing bytes past that length, and on success renames the partial file over
 * the destination. realUrl, fileLength, resumeFrom and handle live in the object between calls, so
 * a repeated Start skips the header requests and resumes where the file ends. Progress and header
 * callbacks abort on cancel or on the stall deadline. LibCurlFailureKind sorts result codes into
 * DownloadFailureKind values.
 */
#include "download/curl_client.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>

#include "download/curl_tls.h"
#include "platform/file_system.h"
#include "platform/http_library.h"
#include "utils/debug_log.h"
#include "utils/text.h"

namespace {

// A monotonic clock, so a change of the wall clock cannot move a stall deadline.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The partial file, the bytes the resource still has room for, and whom to tell that bytes came.
struct BoundedFile {
  FILE* file = nullptr;
  // Shrinks by every byte written; once it reaches 0, every further block is refused.
  int64_t room = 0;
  std::function<void()> arrived;
};

// Example: room 100 and a 300-byte block give take 100; 100 bytes are written and room becomes 0.
// The return of 100, short of 300, makes the library end the transfer. arrived runs only when
// bytes reached the file, which pushes the stall deadline on.
size_t WriteToFile(char* data, size_t size, size_t count, void* param) {
  auto* out = static_cast<BoundedFile*>(param);
  size_t n = size * count;
  // Bytes past the length the header request announced cannot be the package: a server that goes on
  // sending would fill the disk. A short count ends the transfer with CURLE_WRITE_ERROR.
  size_t take = static_cast<int64_t>(n) > out->room ? static_cast<size_t>(out->room) : n;
  size_t written = std::fwrite(data, 1, take, out->file);
  out->room -= static_cast<int64_t>(written);
  if (written > 0) out->arrived();
  return written;
}

// Puts the response code into a fixed reason text; snprintf truncates it to the 200 characters the
// buffer holds.
std::string LengthReason(long code) {
  char reason[201];
  std::snprintf(reason, sizeof(reason), "1.获取文件大小的状态码为=%ld；", code);
  return reason;
}

}  // namespace

CurlClient::CurlClient(const std::string& url, const std::string& savePath, void* owner, ProgressSink sink,
                       const std::string& caBundle, FailureReasonSink failureReason)
    : url(url),
      savePath(savePath),
      owner(owner),
      progressSink(sink),
      caBundle(caBundle),
      failureReason(std::move(failureReason)) {}

// The partial file is removed, so an unfinished download does not outlive its client.
CurlClient::~CurlClient() {
  std::string part = Utils::ToAnsi(GetFilePath(true));
  if (!part.empty()) std::remove(part.c_str());  // nothing to do when there is none
  cancel.store(true);
}

// Example: savePath C:/d/p.exe gives the partial file C:/d/p.exe.part.
std::string CurlClient::GetFilePath(bool part) const { return part ? savePath + ".part" : savePath; }

// A negative limit turns stall detection off. Any other value also starts a fresh deadline from
// now: limit 30000 at 1000 ms gives a deadline of 31000 ms.
void CurlClient::SetStallLimit(int ms) {
  stallLimitMs = ms;
  NoteBodyBytes();
}

// Called for each block that reached the file, so the limit measures silence since the last body
// bytes, or since SetStallLimit.
void CurlClient::NoteBodyBytes() {
  if (stallLimitMs >= 0) stallDeadlineMs = SteadyMs() + stallLimitMs;
}

bool CurlClient::Stalled() const { return stallLimitMs >= 0 && SteadyMs() >= stallDeadlineMs; }

// Header requests get the same abort callback as the transfer. Option results are OR-ed, so any
// nonzero value means some option failed.
int CurlClient::ApplyHeaderOptions(CURL* head, const std::string& address) {
  int r = ApplyHeaderRequestOptions(head, address, caBundle, &cancel);
  r |= curl_easy_setopt(head, CURLOPT_XFERINFOFUNCTION, &CurlClient::HeaderProgress);
  r |= curl_easy_setopt(head, CURLOPT_XFERINFODATA, this);
  return r;
}

int CurlClient::HeaderProgress(void* param, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* self = static_cast<CurlClient*>(param);
  return self->cancel.load() || self->Stalled() ? 1 : 0;
}

int CurlClient::Start() {
  DEBUG_LOG("start download\r\n");
  // The deadline moves only on body bytes or SetStallLimit, so after a stall every Start fails at
  // once without touching the network until SetStallLimit is called again.
  if (Stalled() && !cancel.load()) return CURLE_OPERATION_TIMEDOUT;
  std::string partPath = Utils::ToAnsi(GetFilePath(true));
  std::string destPath = Utils::ToAnsi(GetFilePath(false));
  std::string narrowUrl = LibcurlUrl(url);

  int result = 0;
  FILE* file = nullptr;
  BoundedFile bounded;
  curl_slist* headers = nullptr;
  // Only the first call, or one after an unusable answer, asks for the address and length. A
  // redirect-following header request gives both at once.
  if (realUrl.empty() || fileLength < kMinLength) {
    if (CURL* head = Head(narrowUrl)) {
      char* effective = nullptr;
      curl_easy_getinfo(head, CURLINFO_EFFECTIVE_URL, &effective);
      realUrl = effective != nullptr ? effective : "";
      fileLength = GetDownloadFileLength(head);
      curl_easy_cleanup(head);
    }
  }
  // The fallback tries in two separate requests. If the length is still below kMinLength, the call
  // ends with kTooSmall before any file is opened or transfer handle made.
  if (realUrl.empty() || fileLength < kMinLength) {
    realUrl = GetRealUrl_Str(narrowUrl);
    if (!realUrl.empty()) fileLength = GetDownloadFileLength_Str(realUrl);
    if (fileLength < kMinLength) result = kTooSmall;
  }
  if (result == 0) {
    handle = curl_easy_init();
    if (handle == nullptr) result = kNoHandle;
  }
  if (result == 0) {
    // Made by this process, or continued when it is still our own: never through a link planted in its
    // place, never another user's file, readable by the user only.
    file = platform::OpenPrivateAppendStream(partPath, &writtenFile);
    if (file == nullptr) result = kOpenFailed;
  }
  if (result == 0) {
    // The body is written exactly as received, so no compressed encoding is asked for.
    headers = curl_slist_append(headers, "Connection: keep-alive");
    int early = curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    early |= curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    early |= curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 10L);
    early |= curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 10L);
    early |= curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
    // A stalled transfer ends with CURLE_OPERATION_TIMEDOUT; the next call resumes it.
    int later =
        ApplyTransferOptions(handle, realUrl, &WriteToFile, &bounded, &CurlClient::ProgressCallback, this, caBundle);
    // Fewer, larger blocks from the library: less work per byte on a fast link.
    early |= curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 512L * 1024);
    // Large writes: the C runtime's default buffer is a single page.
    std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
    // Example: fileLength 10,000,000 with 4,000,000 bytes already in the partial file gives room
    // 6,000,000 and a request starting at byte 4,000,000. A size of 0 or less resumes from
    // nothing.
    resumeFrom = platform::FileSize(partPath);
    bounded.file = file;
    bounded.arrived = [this] { NoteBodyBytes(); };
    bounded.room = static_cast<int64_t>(fileLength) - (resumeFrom > 0 ? resumeFrom : 0);
    if (bounded.room < 0) bounded.room = 0;
    if (static_cast<double>(resumeFrom) > 1e-10) {
      later |= curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeFrom));
    }
    // The transfer runs only when every option in later succeeded. Otherwise no request is made
    // and the result is the OR of early and later.
    result = later == CURLE_OK ? curl_easy_perform(handle) : (early | later);
  }
  DEBUG_LOG("error:%d:%s\r\n", result, curl_easy_strerror(static_cast<CURLcode>(result)));
  // The handle is reset so that nothing after this call uses the freed easy handle.
  if (handle != nullptr) curl_easy_cleanup(handle);
  handle = nullptr;
  curl_slist_free_all(headers);
  // fclose flushes up to the 1 MiB buffer. A failure there turns an apparent success into
  // CURLE_WRITE_ERROR.
  if (file != nullptr && std::fclose(file) != 0 && result == 0) {
    // The last buffered bytes did not reach the disk: the partial file is short.
    result = CURLE_WRITE_ERROR;
  }
  if (result == 0) {
    // The old destination goes first because std::rename need not replace an existing file.
    std::remove(destPath.c_str());  // a missing destination is no error
    if (std::rename(partPath.c_str(), destPath.c_str()) != 0) {
      // Without this check the caller would report success with no file in place.
      DEBUG_LOG("rename failed\r\n");
      result = kReplaceFailed;
    }
  }
  // Whatever failed once the stall limit had passed failed for want of an answer.
  if (result != 0 && Stalled() && !cancel.load()) result = CURLE_OPERATION_TIMEDOUT;
  DEBUG_LOG("end download\r\n");
  return result;
}

// Returns the handle even after a failed request so the caller can read what is known, and the
// caller must clean it up. headResult_ keeps the outcome for FailureKind.
CURL* CurlClient::Head(const std::string& address) {
  CURL* head = curl_easy_init();
  if (head == nullptr) {
    headResult_ = kNoHandle;
    DEBUG_LOG("error:%d:%s\r\n", 0, curl_easy_strerror(CURLE_OK));
    return nullptr;
  }
  int r = ApplyHeaderOptions(head, address);
  r |= curl_easy_setopt(head, CURLOPT_FOLLOWLOCATION, 1L);
  if (r == CURLE_OK) {
    r = curl_easy_perform(head);
    if (r != CURLE_OK) DEBUG_LOG("error:%d:%s\r\n", r, curl_easy_strerror(static_cast<CURLcode>(r)));
  }
  headResult_ = r;
  DEBUG_LOG("error:%d:%s\r\n", r, curl_easy_strerror(static_cast<CURLcode>(r)));
  return head;
}

// The length counts only for a response code from 200 to 399; any other code sends the reason text
// and gives -1.0.
double CurlClient::GetDownloadFileLength(CURL* performed) {
  double length = -1.0;
  CURLcode r = QueryContentLength(performed, &length);
  DEBUG_LOG("error:%d:%s\r\n", r, curl_easy_strerror(r));
  long code = 0;
  if (curl_easy_getinfo(performed, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code >= 200 && code <= 399) {
    return length;
  }
  if (failureReason) failureReason(LengthReason(code));
  return -1.0;
}

// The length is returned whatever the status. The reason text goes out for a code outside 200 to
// 400, or when the code could not be read.
double CurlClient::GetDownloadFileLength_Str(const std::string& address) {
  double length = -1.0;
  CURL* head = curl_easy_init();
  if (head == nullptr) {
    DEBUG_LOG("error:%d:%s\r\n", 0, curl_easy_strerror(CURLE_OK));
    return length;
  }
  int r = ApplyHeaderOptions(head, address);
  r |= curl_easy_setopt(head, CURLOPT_HEADER, 1L);
  if (r == CURLE_OK) {
    curl_easy_perform(head);  // its result is not needed: the queries below tell what is known
    QueryContentLength(head, &length);
    long code = 0;
    r = curl_easy_getinfo(head, CURLINFO_RESPONSE_CODE, &code);
    if ((r != CURLE_OK || code < 200 || code > 400) && failureReason) failureReason(LengthReason(code));
  }
  DEBUG_LOG("error:%d:%s\r\n", r, curl_easy_strerror(static_cast<CURLcode>(r)));
  curl_easy_cleanup(head);
  return length;
}

// Any failure, or no effective URL, gives back the given address unchanged.
std::string CurlClient::GetRealUrl_Str(const std::string& address) {
  std::string result;
  if (CURL* head = curl_easy_init()) {
    int r = ApplyHeaderOptions(head, address);
    r |= curl_easy_setopt(head, CURLOPT_FOLLOWLOCATION, 1L);
    if (r == CURLE_OK) {
      r = curl_easy_perform(head);
      if (r != CURLE_OK) {
        DEBUG_LOG("error:%d:%s\r\n", r, curl_easy_strerror(static_cast<CURLcode>(r)));
      } else {
        char* effective = nullptr;
        if (curl_easy_getinfo(head, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
          result = effective;
        }
      }
    }
    curl_easy_cleanup(head);
  }
  return result.empty() ? address : result;
}

// The cancel and stall checks run on every call. Reporting happens at most once per wall-clock
// second. With a known length the percent counts resumed bytes: resumeFrom 4,000,000 plus dlnow
// 1,000,000 out of 10,000,000 gives 50. Without one it is this transfer's own share of the
// library's total. A zero percent is never reported.
int CurlClient::ProgressCallback(void* param, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* self = static_cast<CurlClient*>(param);
  if (self->cancel.load() || self->Stalled()) return 1;
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (now < self->lastProgressSecond + 1) return 0;
  self->lastProgressSecond = now;
  double speed = 0.0;
  if (QueryDownloadSpeed(self->handle, &speed) != CURLE_OK) speed = 0.0;
  double percent;
  if (self->fileLength > kMinLength) {
    percent = static_cast<double>(dlnow + self->resumeFrom) / self->fileLength * 100.0;
  } else {
    if (dltotal <= 0 || dlnow <= 0) return 0;
    percent = static_cast<double>(dlnow) * 100.0 / static_cast<double>(dltotal);
  }
  if (percent == 0.0) return 0;
  if (self->progressSink != nullptr) self->progressSink(self->owner, speed, 0.0, percent);
  if (dltotal != 0) {
    // Sizes are logged in MiB (divided by 1048576) and speed in KiB per second (times 1/1024).
    DEBUG_LOG(" %dM %dM   progress:%f%%  speed:%f \n", static_cast<int>(dlnow / 1048576),
              static_cast<int>(dltotal / 1048576), static_cast<double>(static_cast<float>(percent)),
              static_cast<double>(static_cast<float>(speed * 0.0009765625)));
  }
  return 0;
}

DownloadFailureKind CurlClient::FailureKind(int result) const {
  // A too-small result after a failed header request reports that request's cause instead: an
  // unresolved host gives kNoConnection, not kNoUsableLength.
  if (result == kTooSmall && headResult_ != CURLE_OK) return LibCurlFailureKind(headResult_);
  return LibCurlFailureKind(result);
}

DownloadFailureKind LibCurlFailureKind(int32_t code) {
  switch (code) {
    case CURLE_WRITE_ERROR:
    case CurlClient::kOpenFailed:
    case CurlClient::kReplaceFailed: return DownloadFailureKind::kCannotWrite;
    case CURLE_HTTP_RETURNED_ERROR: return DownloadFailureKind::kServerStatus;
    case CURLE_OPERATION_TIMEDOUT: return DownloadFailureKind::kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return DownloadFailureKind::kNoConnection;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR: return DownloadFailureKind::kConnectionBroken;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return DownloadFailureKind::kSecureConnection;
    case CurlClient::kTooSmall: return DownloadFailureKind::kNoUsableLength;
    // The engine's own init failures count as kOther while the HTTP library is usable, and as
    // kHttpLibraryUnavailable otherwise.
    case CURLE_FAILED_INIT:
    case CurlClient::kNoHandle:
      return platform::HttpLibraryUsable() ? DownloadFailureKind::kOther : DownloadFailureKind::kHttpLibraryUnavailable;
    default: return DownloadFailureKind::kOther;
  }
}
