#include "download/curl_tls.h"

#include "platform/system_info.h"

namespace {

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

int AbortWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// The folder of hashed system certificates. CURLOPT_CAINFO replaces the library's default bundle, so
// the system's authorities are kept through the folder.
std::string SystemCaFolder() {
  curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info != nullptr && info->capath != nullptr) return info->capath;
  return platform::SystemCertificateFolder();
}

}  // namespace

CURLcode ApplyTlsSettings(CURL* handle, const std::string& caBundle) {
  int result = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  result |= curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caBundle.empty()) {
    result |= curl_easy_setopt(handle, CURLOPT_CAINFO, caBundle.c_str());
    std::string folder = SystemCaFolder();
    if (!folder.empty()) result |= curl_easy_setopt(handle, CURLOPT_CAPATH, folder.c_str());
  }
  return static_cast<CURLcode>(result);
}

CURLcode ApplyHeaderRequestOptions(CURL* handle, const std::string& url, const std::string& caBundle,
                                   const std::atomic<bool>* cancel) {
  int result = curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  if (cancel != nullptr) {
    result |= curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    result |= curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &AbortWhenCancelled);
    result |= curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  }
  result |= curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  result |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardBody);
  result |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 60L);
  result |= curl_easy_setopt(handle, CURLOPT_TIMEOUT, 60L);
  result |= ApplyTlsSettings(handle, caBundle);
  return static_cast<CURLcode>(result);
}

CURLcode ApplyTransferOptions(CURL* handle, const std::string& url, curl_write_callback write, void* writeData,
                              curl_xferinfo_callback progress, void* progressData, const std::string& caBundle) {
  int result = curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  result |= curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  result |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
  result |= curl_easy_setopt(handle, CURLOPT_WRITEDATA, writeData);
  result |= curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  result |= curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, progress);
  result |= curl_easy_setopt(handle, CURLOPT_XFERINFODATA, progressData);
  result |= curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  result |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 60L);
  result |= ApplyTlsSettings(handle, caBundle);
  result |= curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  result |= curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 5L);
  return static_cast<CURLcode>(result);
}
