// TLS settings, shared option sets and small information queries of the libcurl transfers of the
// download engines.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <string>

// Keeps libcurl's certificate and host-name checks on, trusts the system's authorities wherever this
// distribution keeps them (platform::FindSystemCaStore) and, when `caBundle` names a PEM file, its
// authorities in addition (a file that cannot be read fails the transfer). Returns the OR of the
// option results (CURLE_OK when all were accepted).
CURLcode ApplyTlsSettings(CURL* handle, const std::string& caBundle);

// The options every header-only request shares: `url`, no body (whatever comes is discarded), 60
// seconds to connect and 60 in all (a server that accepts the connection and never answers must not
// hold the attempt forever), and the TLS settings. Redirects, headers and the like are the caller's.
// With `cancel`, the request ends with CURLE_ABORTED_BY_CALLBACK soon after the flag is set (an engine
// being destroyed does not wait out a mute server). Returns the OR of the option results.
CURLcode ApplyHeaderRequestOptions(CURL* handle, const std::string& url, const std::string& caBundle,
                                   const std::atomic<bool>* cancel = nullptr);

// The options every body transfer shares: `url` with redirects followed, the body to `write` with
// `writeData`, transfer information to `progress` with `progressData`, an HTTP error status as a
// failure, 60 seconds to connect, and the TLS settings. There is no overall limit, so a server that
// stops sending would hold the transfer forever: below 1 byte per second for 5 seconds the transfer
// ends with CURLE_OPERATION_TIMEDOUT and the engine resumes it. Returns the OR of the option results.
CURLcode ApplyTransferOptions(CURL* handle, const std::string& url, curl_write_callback write, void* writeData,
                              curl_xferinfo_callback progress, void* progressData, const std::string& caBundle);

// CURLINFO_CONTENT_LENGTH_DOWNLOAD as a double: -1.0 while the length is unknown.
inline CURLcode QueryContentLength(CURL* handle, double* length) {
  curl_off_t value = -1;
  CURLcode r = curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &value);
  if (r == CURLE_OK) *length = static_cast<double>(value);
  return r;
}

// CURLINFO_SPEED_DOWNLOAD as a double, bytes per second.
inline CURLcode QueryDownloadSpeed(CURL* handle, double* speed) {
  curl_off_t value = 0;
  CURLcode r = curl_easy_getinfo(handle, CURLINFO_SPEED_DOWNLOAD_T, &value);
  if (r == CURLE_OK) *speed = static_cast<double>(value);
  return r;
}
