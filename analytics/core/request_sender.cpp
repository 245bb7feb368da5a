#include "analytics/core/request_sender.h"

#include <curl/curl.h>

#include <stdexcept>

#include "platform/file_system.h"
#include "platform/system_info.h"
#include "utils/text.h"

namespace analytics_core {
namespace {

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  auto* headers = static_cast<std::map<std::string, std::string>*>(user);
  std::string line(data, size * count);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    (*headers)[Utils::Trim(line.substr(0, colon))] = Utils::Trim(line.substr(colon + 1));
  } else if (!Utils::Trim(line).empty()) {
    (*headers)[Utils::Trim(line)] = "present";
  }
  return size * count;
}

// The trusted set with one CA file added: the system's bundle (wherever this distribution keeps it)
// followed by the extra file, handed over as a blob so that the extra file does not replace the
// system's authorities.
std::string TrustedBundle(const std::string& systemBundle, const std::string& extra) {
  std::string bundle;
  if (!systemBundle.empty()) {
    platform::ReadWholeFile(systemBundle, bundle);  // a missing system bundle leaves the extra file alone
  }
  std::string extraText;
  if (!platform::ReadWholeFile(extra, extraText)) return {};
  if (!bundle.empty() && bundle.back() != '\n') bundle.push_back('\n');
  return bundle + extraText;
}

}  // namespace

RequestSender::RequestSender() : handle_(curl_easy_init()) {
  if (!handle_) throw std::runtime_error("Couldn't initialize curl handle");
}

RequestSender::~RequestSender() { curl_easy_cleanup(handle_); }

Response RequestSender::Post(const std::string& url, const std::string& body) {
  Response response;
  curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle_, CURLOPT_POST, 1L);
  curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, timeoutMs_);
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, noSignal_ ? 1L : 0L);
  curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L);
  curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, maxRedirects_);
  // Only HTTP(S): a configured URL must not reach file:// or other schemes libcurl may know.
  curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!userAgent_.empty()) curl_easy_setopt(handle_, CURLOPT_USERAGENT, userAgent_.c_str());

  // libcurl's default bundle is where the distribution that built it keeps it; this one may differ.
  platform::CaStore store = platform::FindSystemCaStore();
  if (!store.bundle.empty()) curl_easy_setopt(handle_, CURLOPT_CAINFO, store.bundle.c_str());
  if (!store.folder.empty()) curl_easy_setopt(handle_, CURLOPT_CAPATH, store.folder.c_str());
  std::string bundle;
  if (!caBundle_.empty()) {
    bundle = TrustedBundle(store.bundle, caBundle_);
    if (!bundle.empty()) {
      curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_NOCOPY};
      curl_easy_setopt(handle_, CURLOPT_CAINFO_BLOB, &blob);
    }
  }

  struct curl_slist* list = nullptr;
  // libcurl adds "Content-Type: application/x-www-form-urlencoded" to a POST; the request carries no
  // Content-Type of its own choosing beyond that default.
  for (const auto& [name, value] : headers_) list = curl_slist_append(list, (name + ": " + value).c_str());
  if (list) curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, list);

  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &response.headers);

  CURLcode code = curl_easy_perform(handle_);
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
  } else {
    response.status = -1;
    response.body = curl_easy_strerror(code);
  }
  if (list) curl_slist_free_all(list);
  return response;
}

}  // namespace analytics_core
