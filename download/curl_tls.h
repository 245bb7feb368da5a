// TLS settings shared by every libcurl transfer of the download engines.
#pragma once

#include <curl/curl.h>

#include <string>

// Keeps libcurl's certificate and host-name checks on and, when `caBundle` names a PEM file, trusts its
// authorities in addition to the system's (the system's CA folder stays in use). Returns the OR of the
// option results (CURLE_OK when all were accepted).
CURLcode ApplyTlsSettings(CURL* handle, const std::string& caBundle);
