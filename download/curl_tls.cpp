#include "download/curl_tls.h"

#include <sys/stat.h>

namespace {

// The folder of hashed system certificates. CURLOPT_CAINFO replaces the library's default bundle, so
// the system's authorities are kept through the folder.
const char* SystemCaFolder() {
  curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info != nullptr && info->capath != nullptr) return info->capath;
  struct stat st;
  if (::stat("/etc/ssl/certs", &st) == 0 && S_ISDIR(st.st_mode)) return "/etc/ssl/certs";
  return nullptr;
}

}  // namespace

CURLcode ApplyTlsSettings(CURL* handle, const std::string& caBundle) {
  int result = curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  result |= curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caBundle.empty()) {
    result |= curl_easy_setopt(handle, CURLOPT_CAINFO, caBundle.c_str());
    if (const char* folder = SystemCaFolder()) result |= curl_easy_setopt(handle, CURLOPT_CAPATH, folder);
  }
  return static_cast<CURLcode>(result);
}
