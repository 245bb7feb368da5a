#include "download/win_downloader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "download/file_digest.h"
#include "download/package_signature.h"
#include "platform/file_system.h"
#include "platform/url_download_service.h"
#include "utils/debug_log.h"
#include "utils/text.h"

int32_t CWinDownloader::CBindCallback::OnProgress(uint64_t progress, uint64_t progressMax) {
  if (cancel.load()) return kAbort;
  // No maximum yet, or a count past it (a server sending more than it announced): nothing to show.
  if (progressMax == 0 || progress > progressMax) return kOk;
  callback(DL_CODE_PROGRESS, static_cast<double>(progress) / static_cast<double>(progressMax), "");
  return kOk;
}

CWinDownloader::CWinDownloader(const DownloadCallback& callback, const std::string& url, const std::string& savePath,
                               const DownloadSettings& settings)
    : callback(callback),
      savePath(savePath),
      url(url),
      caBundle_(settings.caBundle),
      maxBytes_(settings.maxPackageBytes),
      lowSpeedWindowMs_(settings.lowSpeedWindowMs),
      packageKeys_(settings.packageKeys),
      worker(this, Utils::kWorkerThreadName, [](void* self) { static_cast<CWinDownloader*>(self)->Attempt(); }) {}

CWinDownloader::~CWinDownloader() {
  {
    platform::MutexLock lock(mutex_);
    closing_.store(true);
  }
  // The transfer sees the flag at its next notification or poll; the worker is then joined (a worker
  // never resumed ends without running).
  bindStatus.cancel.store(true);
  wake_.NotifyAll();
  worker.Join();
}

void CWinDownloader::Start() {
  {
    platform::MutexLock lock(mutex_);
    if (started_) return;  // the one attempt has run or is running
    started_ = true;
  }
  bindStatus.callback = callback;
  worker.Resume();
}

std::string CWinDownloader::EncodeUrl(const std::string& address) {
  if (IsFileUrl(address)) return address;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(address.size() * 3);
  for (unsigned char c : address) {
    if (c >= 33 && c <= 126) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool CWinDownloader::MatchesUrlDigest(const std::string& finalUrl, platform::FileIdentity& package,
                                      std::string* sha256) const {
  std::string expected = Utils::GetUrlMd5(finalUrl);
  // Without a digest in the address (and no signature to check) the package is taken unverified, as
  // before.
  if (!Utils::IsUsableExpectedMd5(expected)) {
    if (sha256 == nullptr) {
      package = platform::IdentityAt(savePath);
    } else {
      Utils::GetFileMd5(savePath, &package, sha256);
    }
    return true;
  }
  std::string actual = Utils::GetFileMd5(savePath, &package, sha256);
  // A file that cannot be read has no digest and is not compared (the engines agree on that).
  return actual.size() != 32 || actual == expected;
}

SignatureCheck CWinDownloader::CheckSignature(const std::string& finalUrl, const std::string& sha256) {
  // Through the same service as the package, with its rules (never from HTTPS down to HTTP), and a
  // scheme that must stay the package's own: an upgrade to HTTPS is another scheme too.
  std::string url = SignatureUrl(finalUrl);
  auto schemeOf = [](const std::string& address) {
    std::string scheme = address.substr(0, address.find(':'));
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return scheme;
  };
  std::string scheme = schemeOf(url);
  if (scheme != "http" && scheme != "https") return {false, "no signature over " + scheme};
  std::string copy = savePath + ".sig";
  platform::UrlDownloadOptions options;
  options.caBundle = caBundle_;
  options.maxBytes = static_cast<int64_t>(kMaxSignatureFileBytes);
  options.lowSpeedWindowMs = lowSpeedWindowMs_;
  options.cancel = &bindStatus.cancel;
  std::string reached;
  options.finalUrl = &reached;
  int32_t result = platform::UrlDownloadToFile(EncodeUrl(url), copy, {}, options);
  std::string bytes;
  bool read = result == platform::kUrlOk && platform::ReadWholeFile(copy, bytes);
  std::remove(copy.c_str());
  if (result != platform::kUrlOk) {
    char text[64];
    std::snprintf(text, sizeof(text), "signature not fetched (0x%08X)", static_cast<unsigned>(result));
    return {false, text};
  }
  if (schemeOf(reached) != scheme) return {false, "signature redirected to another scheme"};
  if (!read) return {false, "signature not readable"};
  return JudgeSignatureFile(bytes, sha256, packageKeys_);
}

DownloadFailureKind UrlDownloadFailureKind(int32_t result) {
  uint32_t value = static_cast<uint32_t>(result);
  if ((value & 0xFFFF0000u) == 0x80070000u) {
    // A Windows error inside HRESULT_FROM_WIN32: the file's. ERROR_DISK_FULL and
    // ERROR_HANDLE_DISK_FULL say the disk is full.
    uint32_t error = value & 0xFFFFu;
    return error == 112 || error == 39 ? DownloadFailureKind::kNoSpace : DownloadFailureKind::kCannotWrite;
  }
  switch (result) {
    case platform::kUrlDownloadFailure: return DownloadFailureKind::kServerOrTransfer;
    case platform::kUrlConnectionTimeout: return DownloadFailureKind::kTimeout;
    case platform::kUrlCannotConnect:
    case platform::kUrlResourceNotFound:
    case platform::kUrlInvalidUrl:
    case platform::kUrlUnknownProtocol: return DownloadFailureKind::kNoConnection;
    case platform::kUrlSecurityProblem: return DownloadFailureKind::kSecureConnection;
    default: return DownloadFailureKind::kOther;
  }
}

void CWinDownloader::Attempt() {
  bool prepared = platform::InitializeUrlDownloadThread();
  callback(DL_CODE_START, 1.0, "");
  if (savePath.empty()) {
    // There is nowhere to put the package: the attempt ends with its failure.
    SetFailureKind(DownloadFailureKind::kNoDestination);
    callback(DL_CODE_FAIL, 1.0, "");
    if (prepared) platform::UninitializeUrlDownloadThread();
    return;
  }
  std::string address = EncodeUrl(url);
  platform::UrlDownloadOptions options;
  options.caBundle = caBundle_;
  options.maxBytes = maxBytes_;
  options.lowSpeedWindowMs = lowSpeedWindowMs_;
  options.cancel = &bindStatus.cancel;
  std::string finalUrl;
  options.finalUrl = &finalUrl;
  auto progress = [this](uint64_t done, uint64_t total) {
    return bindStatus.OnProgress(done, total) == CBindCallback::kOk;
  };
  int32_t result = platform::kUrlFail;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    result = platform::UrlDownloadToFile(address, savePath, progress, options);
    if (closing_.load()) break;
    if (result == platform::kUrlOk) {
      platform::FileIdentity package;
      std::string sha256;
      const bool signing = packageKeys_.required;
      if (!MatchesUrlDigest(finalUrl, package, signing ? &sha256 : nullptr)) {
        // A wrong or cut package must never be run; fetching it again from the same place would most
        // likely give the same bytes, so the attempt ends here.
        callback(DL_CODE_MD5, 0.0, "URLDownloadToFile文件md5校验失败");
        std::remove(savePath.c_str());
        SetFailureKind(DownloadFailureKind::kDigestMismatch);
        callback(DL_CODE_FAIL, 0.0, kUrlDownloadText);
        break;
      }
      SignatureCheck check;
      // The signature is of the bytes digested, which are those of `package`, whatever bears the
      // destination's name meanwhile.
      if (signing) check = CheckSignature(finalUrl, sha256);
      if (closing_.load()) break;
      if (!signing || check.good) {
        {
          platform::MutexLock lock(mutex_);
          package_ = package;
        }
        callback(DL_CODE_SUCCESS, 0.0, kUrlDownloadText);
      } else {
        DEBUG_LOG("package signature refused: %s\r\n", check.reason.c_str());
        callback(DL_CODE_MD5, 0.0, "URLDownloadToFile文件签名校验失败 (" + check.reason + ")");
        std::remove(savePath.c_str());
        SetFailureKind(DownloadFailureKind::kSignatureInvalid);
        callback(DL_CODE_FAIL, 0.0, kUrlDownloadText);
      }
      break;
    }
    DEBUG_LOG("URLDownloadToFile hr=0x%08X\r\n", static_cast<unsigned>(result));
    {
      platform::MutexLock lock(mutex_);
      if (wake_.WaitFor(mutex_, std::chrono::milliseconds(kPauseMs), [this] { return closing_.load(); })) break;
    }
    if (attempt == kTries) {
      SetFailureKind(UrlDownloadFailureKind(result));
      callback(DL_CODE_FAIL, static_cast<double>(result), kUrlDownloadText);
    }
  }
  if (prepared) platform::UninitializeUrlDownloadThread();
}

platform::FileIdentity CWinDownloader::PackageFile() const {
  platform::MutexLock lock(mutex_);
  return package_;
}

int64_t CWinDownloader::BytesReceived() const {
  std::string dest = Utils::ToAnsi(savePath);
  return dest.empty() ? 0 : std::max<int64_t>(0, platform::FileSize(dest));
}
