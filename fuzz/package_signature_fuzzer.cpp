// The signature file and the key list read arbitrary bytes without harm: a signature file is taken
// only with exactly 64 bytes, and only the one real signature of the digest verifies; every key read
// from a list is written in it as its base64.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/package_signature.h"

namespace {

struct Fixture {
  std::string digest = std::string(32, '\x5a');
  PackageKeys keys;
  std::string signature;

  Fixture() {
    unsigned char secret[32];
    for (int i = 0; i < 32; ++i) secret[i] = static_cast<unsigned char>(i * 7 + 1);
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret, sizeof(secret));
    PackageKey raw;
    size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key, raw.data(), &length);
    keys.required = true;
    keys.keys.push_back(raw);
    unsigned char bytes[64];
    size_t size = sizeof(bytes);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(context, bytes, &size, reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    signature.assign(reinterpret_cast<const char*>(bytes), size);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Fixture fixture;
  std::string bytes(reinterpret_cast<const char*>(data), size);

  PackageSignature signature;
  SignatureFileError read = ReadSignatureFile(bytes, signature);
  if ((read == SignatureFileError::kNone) != (size == 64)) std::abort();
  bool good = JudgeSignatureFile(bytes, fixture.digest, fixture.keys).good;
  if (good != (bytes == fixture.signature)) std::abort();

  PackageKeys keys = ParsePackageKeys(bytes);
  for (const PackageKey& key : keys.keys) {
    unsigned char text[45];
    EVP_EncodeBlock(text, key.data(), static_cast<int>(key.size()));
    if (bytes.find(reinterpret_cast<const char*>(text)) == std::string::npos) std::abort();
  }
  if (!keys.keys.empty() && !keys.required) std::abort();

  std::string url = SignatureUrl(bytes);
  if (url.find(".sig") == std::string::npos) std::abort();
  return 0;
}
