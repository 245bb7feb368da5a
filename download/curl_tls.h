// TLS settings and small information queries shared by the libcurl transfers of the download engines.
#pragma once

#include <curl/curl.h>

#include <string>

// Keeps libcurl's certificate and host-name checks on and, when `caBundle` names a PEM file, trusts its
// authorities in addition to the system's (the system's CA folder stays in use). Returns the OR of the
// option results (CURLE_OK when all were accepted).
CURLcode ApplyTlsSettings(CURL* handle, const std::string& caBundle);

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
