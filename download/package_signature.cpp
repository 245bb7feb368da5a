/*
 * Parses the configured list of Ed25519 public keys, and fetches and checks a detached signature
 * over a package's SHA-256 digest. ParsePackageKeys turns a ";"-separated list into PackageKeys.
 * FetchAndCheckSignature derives the ".sig" URL, downloads at most kMaxSignatureFileBytes over the
 * package's own scheme, and passes the body to JudgeSignatureFile. JudgeSignatureFile accepts only
 * a body of exactly one signature and tries the keys through VerifyPackageDigest. Sha256Digest
 * wraps an OpenSSL context that is freed on any failed step, so Final then returns empty.
 * BesideSha256 digests fed blocks on a thread of its own, one block in flight at a time, or on the
 * caller's thread when no thread can be started.
 */
#include "download/package_signature.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "download/curl_tls.h"
#include "utils/debug_log.h"

namespace {

constexpr size_t kKeyTextLength = 44;  // base64 of 32 bytes: 43 characters and one '='

// Returns an empty view when the text is all blanks; for example "  abc\r\n" gives "abc".
std::string_view Trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Accepts only 44 characters: 43 from the standard base64 alphabet ('-' and '_' fail), then one
// '='. `key` is written only on success.
bool DecodeKey(std::string_view text, PackageKey& key) {
  if (text.size() != kKeyTextLength || text[43] != '=' || text[42] == '=') return false;
  for (size_t i = 0; i < 43; ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return false;
  }
  // EVP_DecodeBlock writes whole groups of three: 33 bytes, the last one the padding's zero.
  unsigned char out[33];
  if (EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) != 33) {
    return false;
  }
  // Only the one encoding of the key: the bits past its last byte must be zero, so that a list names a
  // key in one way only (as the configuration and `openssl ... | base64` write it).
  unsigned char again[45];
  // EVP_EncodeBlock writes the 44 characters and a terminating NUL, hence the 45-byte buffer; only
  // the 44 characters are compared.
  EVP_EncodeBlock(again, out, 32);
  if (text != std::string_view(reinterpret_cast<const char*>(again), kKeyTextLength)) return false;
  std::copy(out, out + 32, key.begin());
  return true;
}

// `tooLong` lets the caller tell a reply refused for its size apart from other write errors, which
// end the same way.
struct SignatureBody {
  std::string bytes;
  bool tooLong = false;
};

// Refuses the whole chunk that would pass the limit, so `bytes` never holds more than
// kMaxSignatureFileBytes.
size_t CollectSignature(char* data, size_t size, size_t count, void* sink) {
  auto* body = static_cast<SignatureBody*>(sink);
  size_t n = size * count;
  if (body->bytes.size() + n > kMaxSignatureFileBytes) {
    body->tooLong = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  body->bytes.append(data, n);
  return n;
}

// A non-zero return makes libcurl abort the transfer; a null flag means the request is never
// cancelled.
int AbortWhenCancelled(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return flag != nullptr && static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

}  // namespace

// Each non-empty entry sets `required`, even one that fails to decode, so a list of only bad keys
// demands a signature that no key can verify. Only the first bad entry is reported, cut to 64
// characters. For example, " ;<key>;;bad" gives one key, `required` set, and an error naming
// "bad".
PackageKeys ParsePackageKeys(std::string_view list, std::string* error) {
  PackageKeys keys;
  while (!list.empty()) {
    size_t end = list.find(';');
    std::string_view entry = Trimmed(list.substr(0, end));
    // With no ';' left, this entry was the rest of the list, so the loop ends after it.
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    if (entry.empty()) continue;
    keys.required = true;
    PackageKey key;
    if (DecodeKey(entry, key)) {
      keys.keys.push_back(key);
    } else if (error != nullptr && error->empty()) {
      *error = "not the base64 of a 32-byte Ed25519 public key: " + std::string(entry.substr(0, 64));
    }
  }
  return keys;
}

// Only a body of exactly signature.size() bytes is copied; on any error `signature` is left
// untouched.
SignatureFileError ReadSignatureFile(std::string_view bytes, PackageSignature& signature) {
  if (bytes.empty()) return SignatureFileError::kEmpty;
  if (bytes.size() < signature.size()) return SignatureFileError::kTruncated;
  if (bytes.size() > signature.size()) return SignatureFileError::kTooLong;
  std::copy(bytes.begin(), bytes.end(), signature.begin());
  return SignatureFileError::kNone;
}

// A digest that is not 32 raw bytes fails before any key is tried. Keys that OpenSSL cannot load
// are skipped. The first key that verifies returns true, and an empty key list returns false.
bool VerifyPackageDigest(std::string_view sha256, const PackageSignature& signature, const PackageKeys& keys) {
  if (sha256.size() != 32) return false;
  for (const PackageKey& key : keys.keys) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !context) continue;
    // Ed25519 signs the message itself (no digest of OpenSSL's): the message is the package's digest.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) continue;
    if (EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                         reinterpret_cast<const unsigned char*>(sha256.data()), sha256.size()) == 1) {
      return true;
    }
  }
  return false;
}

// A null context_ marks the digest as failed: from then on Update does nothing and Final returns
// an empty string.
Sha256Digest::Sha256Digest() : context_(EVP_MD_CTX_new()) {
  auto* context = static_cast<EVP_MD_CTX*>(context_);
  if (context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(context);
    context_ = nullptr;
  }
}

Sha256Digest::~Sha256Digest() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256Digest::Update(const void* data, size_t count) {
  auto* context = static_cast<EVP_MD_CTX*>(context_);
  if (context != nullptr && EVP_DigestUpdate(context, data, count) != 1) {
    EVP_MD_CTX_free(context);
    context_ = nullptr;
  }
}

// Returns the 32 raw bytes, not hex. The context is freed either way, so a second Final returns an
// empty string.
std::string Sha256Digest::Final() {
  auto* context = static_cast<EVP_MD_CTX*>(context_);
  if (context == nullptr) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool ok = EVP_DigestFinal_ex(context, digest, &length) == 1 && length == 32;
  EVP_MD_CTX_free(context);
  context_ = nullptr;
  return ok ? std::string(reinterpret_cast<const char*>(digest), length) : std::string();
}

BesideSha256::~BesideSha256() { Stop(); }

// Only the pointer is handed over. The caller's buffer must stay unchanged until the next Feed or
// Stop returns, because those wait until the thread has digested the block.
void BesideSha256::Feed(const void* data, size_t count) {
  if (!threadTried_) {
    threadTried_ = true;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // No thread: every block is digested here.
    }
  }
  if (!thread_.joinable()) {
    digest_.Update(data, count);
    return;
  }
  {
    platform::MutexLock lock(mutex_);
    // Waits until the previous block has been digested, so at most one block is ever pending.
    changed_.Wait(mutex_, [this]() REQUIRES(mutex_) { return !pending_; });
    data_ = data;
    count_ = count;
    pending_ = true;
  }
  changed_.NotifyAll();
}

// Digests outside the lock, so Feed can wait meanwhile. `pending_` is cleared only afterwards,
// which tells a waiting Feed or Stop that the previous buffer is no longer read.
void BesideSha256::Run() {
  for (;;) {
    const void* data = nullptr;
    size_t count = 0;
    {
      platform::MutexLock lock(mutex_);
      changed_.Wait(mutex_, [this]() REQUIRES(mutex_) { return pending_ || stopping_; });
      if (!pending_) return;  // stopping, with nothing left
      data = data_;
      count = count_;
    }
    digest_.Update(data, count);
    {
      platform::MutexLock lock(mutex_);
      pending_ = false;
    }
    changed_.NotifyAll();
  }
}

// Lets the last pending block finish before stopping. Once joined, the thread is not joinable, so
// a second Stop, or one without a thread, returns at once.
void BesideSha256::Stop() {
  if (!thread_.joinable()) return;
  {
    platform::MutexLock lock(mutex_);
    changed_.Wait(mutex_, [this]() REQUIRES(mutex_) { return !pending_; });
    stopping_ = true;
  }
  changed_.NotifyAll();
  thread_.join();
}

std::string BesideSha256::Finish() {
  // Stopping first makes every fed block part of the digest before Final runs.
  Stop();
  return digest_.Final();
}

std::string SignatureUrl(const std::string& packageUrl) {
  std::string url = packageUrl.substr(0, packageUrl.find('#'));
  size_t query = url.find('?');
  if (query == std::string::npos) return url + ".sig";
  return url.substr(0, query) + ".sig" + url.substr(query);
}

SignatureCheck JudgeSignatureFile(std::string_view bytes, std::string_view sha256, const PackageKeys& keys) {
  PackageSignature signature;
  switch (ReadSignatureFile(bytes, signature)) {
    case SignatureFileError::kEmpty: return {false, "empty signature file"};
    case SignatureFileError::kTruncated: return {false, "truncated signature file"};
    case SignatureFileError::kTooLong: return {false, "oversized signature file"};
    case SignatureFileError::kNone: break;
  }
  // The file's shape is judged first, so a malformed file is reported even when the package was
  // not digested.
  if (sha256.size() != 32) return {false, "package not digested"};
  if (!VerifyPackageDigest(sha256, signature, keys)) return {false, "signature does not verify"};
  return {true, {}};
}

SignatureCheck FetchAndCheckSignature(const std::string& packageUrl, std::string_view sha256, const PackageKeys& keys,
                                      const std::string& caBundle, const std::atomic<bool>* cancel) {
  std::string url = SignatureUrl(packageUrl);
  // The scheme of the package's own URL is the only one the request may use, redirects included: a
  // signature is never read from a local file, nor fetched in plain text for a package that came over
  // TLS.
  std::string scheme = url.substr(0, url.find(':'));
  // Lowercases only ASCII letters, so "HTTPS" passes. A URL with no ':' leaves the whole URL as
  // the scheme, which fails the check below.
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme != "http" && scheme != "https") return {false, "no signature over " + scheme};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return {false, "no HTTP handle for the signature"};
  CURL* h = handle.get();
  SignatureBody body;
  int r = curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  r |= curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, scheme.c_str());
  // A redirect to another scheme then fails with CURLE_UNSUPPORTED_PROTOCOL, which is told apart
  // below.
  r |= curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme.c_str());
  r |= curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  r |= curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  r |= curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Makes an HTTP status of 400 or more end the transfer as CURLE_HTTP_RETURNED_ERROR, so an error
  // page is never read as a signature.
  r |= curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  r |= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
  r |= curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  // Refuses a reply whose declared length is too large; CollectSignature still bounds replies that
  // declare none.
  r |= curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxSignatureFileBytes));
  r |= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectSignature);
  r |= curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  // Without this, libcurl never calls the cancel callback.
  r |= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  r |= curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &AbortWhenCancelled);
  r |= curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  r |= ApplyTlsSettings(h, caBundle);
  // The results are OR-ed together, so any failed option refuses the request, without telling
  // which option failed.
  if (r != CURLE_OK) return {false, "signature request not set up"};
  CURLcode result = curl_easy_perform(h);
  DEBUG_LOG("signature %s: %d, %zu bytes\r\n", url.c_str(), static_cast<int>(result), body.bytes.size());
  // Checked before the other results, because CollectSignature's refusal surfaces as a plain
  // CURLE_WRITE_ERROR.
  if (body.tooLong || result == CURLE_FILESIZE_EXCEEDED) return {false, "oversized signature file"};
  if (result == CURLE_HTTP_RETURNED_ERROR) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return {false, "no signature file (HTTP " + std::to_string(status) + ")"};
  }
  if (result == CURLE_UNSUPPORTED_PROTOCOL) return {false, "signature redirected to another scheme"};
  if (result != CURLE_OK) return {false, std::string("signature not fetched: ") + curl_easy_strerror(result)};
  return JudgeSignatureFile(body.bytes, sha256, keys);
}
