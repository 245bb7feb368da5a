/*
 * Implements the default transport. A batch text is gzip-compressed, base64-encoded and
 * URL-encoded, then sent as the form body data_list=...&gzip=1 in one POST through a fresh
 * RequestSender. Send first waits for the HTTP library within the target's timeout and gives the
 * request only what remains of it. Only status 200 counts as success, and each outcome except a
 * compression failure is recorded in a process-wide flag read by LastSendOk.
 */
#include "analytics/core/transport.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <iostream>

#include "platform/debug_sink.h"
#include "platform/http_library.h"
#include "platform/mutex.h"

namespace analytics_core {
namespace {

platform::Mutex g_lastSendMutex;
// Outcome of the most recent Send by any consumer; false before the first send.
bool g_lastSendOk GUARDED_BY(g_lastSendMutex) = false;

// Size of the stack buffer each deflate call fills before it is appended to the output.
constexpr size_t kChunk = 32768;

}  // namespace

bool GzipCompress(std::string_view input, std::string& output) {
  output.clear();
  z_stream stream{};
  // Level 9, and window bits 31 (15 plus 16) ask zlib for a gzip wrapper rather than a plain zlib
  // stream.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    std::cerr << "deflateInit2 failed while compressing." << std::endl;
    return false;
  }
  // One size estimate up front keeps the output to a single allocation for any batch.
  output.reserve(deflateBound(&stream, static_cast<uLong>(input.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  char chunk[kChunk];
  int result;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = kChunk;
    // Z_OK means deflate filled the chunk and has more output; the loop ends on Z_STREAM_END or on
    // any other code.
    result = deflate(&stream, Z_FINISH);
    output.append(chunk, kChunk - stream.avail_out);
  } while (result == Z_OK);
  deflateEnd(&stream);
  // Any end other than Z_STREAM_END clears the partial output, so the caller never gets a
  // truncated stream.
  if (result != Z_STREAM_END) {
    std::cerr << "Exception during zlib compression: (" << result << ") " << (stream.msg ? stream.msg : "")
              << std::endl;
    output.clear();
    return false;
  }
  return true;
}

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0, n = bytes.size();
  // Each 3 bytes become 4 characters. Example: a 4-byte input makes one full group, then the
  // leftover byte gives 2 characters and "==", 8 in all, matching the reserve (4+2)/3*4.
  for (; i + 3 <= n; i += 3) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (n - i == 1) {
    uint32_t v = p[i] << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (n - i == 2) {
    uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Only letters, digits and - . _ ~ pass unchanged; base64's '+', '/' and '=' become %2B, %2F and
  // %3D, so they cannot be read as form separators or spaces.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool EncodeBatchBody(std::string_view batch, std::string& body) {
  std::string compressed;
  if (!GzipCompress(batch, compressed)) return false;
  body = "data_list=" + UrlEncode(Base64Encode(compressed)) + "&gzip=1";
  return true;
}

bool Send(const SendTarget& target, std::string_view batch) {
  std::string body;
  if (!EncodeBatchBody(batch, body)) return false;

  Response response;
  const auto start = std::chrono::steady_clock::now();
  // The library wait spends part of the timeout; if the library is not ready in time, the send
  // fails without making a request.
  if (!platform::WaitForHttpLibrary(std::chrono::milliseconds(target.timeoutMs))) {
    platform::WriteDebugLine("[analytics] AnalyticsCore SDK send failed: HTTP library unavailable");
    SetLastSendOk(false);
    return false;
  }
  const long waited = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  try {
    RequestSender sender;
    // Example: a 3000 ms timeout after a 400 ms wait leaves 2600; a wait of 3000 ms or more still
    // leaves 1 ms, because 0 would tell libcurl to wait without limit.
    sender.SetTimeoutMs(std::max(1L, target.timeoutMs - waited));
    // No signals are used, since the send may run on any thread, and redirects are not followed.
    sender.SetNoSignal(true);
    sender.SetFollowRedirects(false);
    sender.SetUserAgent(kSdkUserAgent);
    sender.SetCaBundle(target.caBundle);
    for (const auto& [name, value] : target.headers) sender.SetHeader(name, value);
    response = sender.Post(target.serverUrl, body);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    response.status = -1;
    response.body = e.what();
  }

  // Any other status, 204 included, counts as failure, and the consumer then puts the batch back.
  bool ok = response.status == 200;
  if (!ok) {
    platform::WriteDebugLine("[analytics] AnalyticsCore SDK send failed");
    std::cerr << "AnalyticsCore SDK send failed: " << response.body << std::endl;
  }
  SetLastSendOk(ok);
  return ok;
}

bool LastSendOk() {
  platform::MutexLock lock(g_lastSendMutex);
  return g_lastSendOk;
}

void SetLastSendOk(bool ok) {
  platform::MutexLock lock(g_lastSendMutex);
  g_lastSendOk = ok;
}

}  // namespace analytics_core
