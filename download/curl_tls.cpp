#include "download/curl_tls.h"

#include "platform/file_system.h"
#include "platform/system_info.h"

namespace {

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

int AbortWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

CURLcode ApplyTlsSettings(CURL* handle, const std::string& caBundle) {
  int result = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  result |= curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl's own default is where the distribution that built it keeps the bundle; the one it runs on
  // (the portable file's libcurl comes from Debian) may keep it elsewhere.
  platform::CaStore store = platform::FindSystemCaStore();
  if (!store.folder.empty()) result |= curl_easy_setopt(handle, CURLOPT_CAPATH, store.folder.c_str());
  if (caBundle.empty()) {
    if (!store.bundle.empty()) result |= curl_easy_setopt(handle, CURLOPT_CAINFO, store.bundle.c_str());
    return static_cast<CURLcode>(result);
  }
  // The extra file is trusted in addition to the system's bundle: both go in as one blob (a folder
  // alone does not hold the system's authorities everywhere: Fedora's has no hashed names).
  std::string trusted, extra;
  if (!platform::ReadWholeFile(caBundle, extra)) {
    // Named but unreadable: libcurl reports the bad file, and the transfer fails as it should.
    result |= curl_easy_setopt(handle, CURLOPT_CAINFO, caBundle.c_str());
    return static_cast<CURLcode>(result);
  }
  if (!store.bundle.empty()) platform::ReadWholeFile(store.bundle, trusted);
  if (!trusted.empty() && trusted.back() != '\n') trusted.push_back('\n');
  trusted += extra;
  curl_blob blob{trusted.data(), trusted.size(), CURL_BLOB_COPY};
  result |= curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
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
