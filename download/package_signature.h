// Packages signed by their maker: the public keys a build trusts, the SHA-256 digest the engines
// compute while they write a package, the signature file published beside it, its fetch and its check.
//
// A package at "<url>" is accompanied by "<url>.sig", which holds the raw 64-byte Ed25519 signature
// (RFC 8032, without pre-hashing) of the package's SHA-256 digest, the 32 raw bytes. A maker signs with
// stock OpenSSL (`openssl pkeyutl -sign -rawin`) or with `vozizur-publish --sign`. A key is the raw 32
// bytes of an Ed25519 public key, written as base64.
//
// Everything here is safe to call from any thread; nothing keeps state between calls.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/mutex.h"

using PackageKey = std::array<unsigned char, 32>;
using PackageSignature = std::array<unsigned char, 64>;

// The keys a package must be signed with, one of them. `required` without any usable key (a list
// that named only keys it could not read) accepts no package at all: a build that asks for signed
// packages never falls back to taking unsigned ones.
struct PackageKeys {
  bool required = false;
  std::vector<PackageKey> keys;
};

// Reads a key list "KEY1;KEY2", each the base64 of a raw 32-byte key (44 characters with one '='),
// blanks around a key ignored. An empty list (or only separators and blanks) requires no signature. An
// entry that is not such a key is left out, but the list still requires a signature; `error`, when
// given, then names the first such entry.
PackageKeys ParsePackageKeys(std::string_view list, std::string* error = nullptr);

// The most a signature file may hold: a server that sends more is not serving a signature.
inline constexpr size_t kMaxSignatureFileBytes = 4096;

enum class SignatureFileError {
  kNone,
  kEmpty,      // no byte at all
  kTruncated,  // fewer than 64 bytes
  kTooLong,    // more than 64 bytes
};

// The signature a signature file's bytes hold: exactly 64 raw bytes, nothing before or after.
SignatureFileError ReadSignatureFile(std::string_view bytes, PackageSignature& signature);

// True when `signature` is a valid Ed25519 signature of `sha256` (32 raw bytes) by one of the keys.
bool VerifyPackageDigest(std::string_view sha256, const PackageSignature& signature, const PackageKeys& keys);

// SHA-256, fed in pieces (OpenSSL's libcrypto).
class Sha256Digest {
 public:
  Sha256Digest();
  ~Sha256Digest();
  Sha256Digest(const Sha256Digest&) = delete;
  Sha256Digest& operator=(const Sha256Digest&) = delete;

  void Update(const void* data, size_t count);
  // The 32 raw bytes of the digest of everything fed; empty when the library failed. Once.
  std::string Final();

 private:
  void* context_;  // EVP_MD_CTX
};

// SHA-256 of a sequence of blocks, made on a thread of its own while the caller does its own work on
// the same blocks (the package's MD5), so that the second digest costs no wall time where a processor
// is free. Feed() returns once the block before has been digested: the caller keeps the block it hands
// over unchanged until its next Feed() or Finish(), and may reuse the one before (two buffers in turn).
// Without a thread to be had, Feed() digests at once. One caller thread.
class BesideSha256 {
 public:
  BesideSha256() = default;
  // Waits for the block being digested.
  ~BesideSha256();
  BesideSha256(const BesideSha256&) = delete;
  BesideSha256& operator=(const BesideSha256&) = delete;

  void Feed(const void* data, size_t count) EXCLUDES(mutex_);
  // The 32 raw bytes of the digest of every block fed; empty when the library failed. Once.
  std::string Finish() EXCLUDES(mutex_);

 private:
  void Run() EXCLUDES(mutex_);
  void Stop() EXCLUDES(mutex_);

  // Handed over without the lock: the thread's while a block is pending, the caller's otherwise.
  Sha256Digest digest_;
  platform::Mutex mutex_;
  platform::CondVar changed_;
  const void* data_ GUARDED_BY(mutex_) = nullptr;  // the pending block
  size_t count_ GUARDED_BY(mutex_) = 0;
  bool pending_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  bool threadTried_ = false;  // the caller's only
  std::thread thread_;
};

// Where the signature of the package at `packageUrl` is published: ".sig" appended to the URL's path
// (in front of a query, which is kept; a fragment is dropped).
std::string SignatureUrl(const std::string& packageUrl);

// The outcome of checking a package against its signature: `good`, or why not, in a few English words
// for the trace and the analytics reason ("no signature file (HTTP 404)").
struct SignatureCheck {
  bool good = false;
  std::string reason;
};

// Judges a fetched signature file's bytes against the package's SHA-256 digest (32 raw bytes; empty
// when the package could not be digested, which never verifies).
SignatureCheck JudgeSignatureFile(std::string_view bytes, std::string_view sha256, const PackageKeys& keys);

// Fetches the signature of the package whose final URL is `packageUrl` through libcurl, with the
// engines' certificate checks and `caBundle` and the proxy the environment names, and judges it.
// Only "http" and "https" URLs are fetched; a redirect is followed only within the URL's own scheme;
// a body past kMaxSignatureFileBytes, an error status and a transfer of more than 60 seconds fail.
// With `cancel`, the transfer ends soon after the flag is set. Blocks the calling thread.
SignatureCheck FetchAndCheckSignature(const std::string& packageUrl, std::string_view sha256, const PackageKeys& keys,
                                      const std::string& caBundle, const std::atomic<bool>* cancel = nullptr);
