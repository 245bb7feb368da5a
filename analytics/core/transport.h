// The collector's batch protocol: a batch text is gzip-compressed, Base64- and URL-encoded and posted as
// the form body "data_list=<payload>&gzip=1". Only status 200 counts as delivered.
#pragma once

#include <string>
#include <string_view>

#include "analytics/core/request_sender.h"

namespace analytics_core {

inline constexpr const char* kSdkUserAgent = "AnalyticsCore CPP SDK 0.9";
inline constexpr long kSendTimeoutSeconds = 3;

// zlib deflate, level 9, window bits 31 (gzip wrapper), memory level 8, default strategy, in 32768-byte
// chunks. False (with the reason on standard error) when zlib fails.
bool GzipCompress(std::string_view input, std::string& output);

// RFC 4648 Base64 with '=' padding.
std::string Base64Encode(std::string_view bytes);

// Letters, digits and "-._~" stay; every other byte becomes %XX (upper-case hexadecimal).
std::string UrlEncode(std::string_view text);

// "data_list=" + UrlEncode(Base64(gzip(batch))) + "&gzip=1"; false when compression failed.
bool EncodeBatchBody(std::string_view batch, std::string& body);

struct SendTarget {
  std::string serverUrl;
  HeaderList headers;    // extra request headers (none in this program)
  std::string caBundle;  // extra CA file for the collector's TLS peer; empty: system authorities only
  // The whole request, waiting for the HTTP library included, ends within this many milliseconds.
  long timeoutMs = kSendTimeoutSeconds * 1000;
};

// Posts one batch. Returns true only for status 200. Updates lastSendOk unless compression failed. An
// HTTP library that is not usable within the time-out fails the send (the trace says why).
// Thread-safe; the batch sender calls it under its send lock, so requests go one at a time.
bool Send(const SendTarget& target, std::string_view batch);

// The process-wide outcome of the most recent send that reached the network; false at process start.
// Guarded by its own lock.
bool LastSendOk();
void SetLastSendOk(bool ok);

}  // namespace analytics_core
