#include "tools/package_signer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

#include "download/file_digest.h"
#include "platform/file_system.h"

std::string SignPackage(const std::string& keyPem, const std::string& package, std::string& error) {
  int bits = platform::PermissionBits(keyPem);
  if (bits < 0) {
    error = "cannot read the key " + keyPem;
    return {};
  }
  // As ssh does with its keys: a private key others may read is no longer the maker's alone.
  if ((bits & 077) != 0) {
    char text[32];
    std::snprintf(text, sizeof(text), "%03o", static_cast<unsigned>(bits));
    error = "the key " + keyPem + " may be read by others (mode " + text + "): chmod 600 it";
    return {};
  }
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(keyPem.c_str(), "rb"), &std::fclose);
  if (!file) {
    error = "cannot read the key " + keyPem;
    return {};
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr),
                                                          &EVP_PKEY_free);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    error = keyPem + " is not an Ed25519 private key (openssl genpkey -algorithm ed25519)";
    return {};
  }
  std::string sha256;
  if (Utils::GetFileMd5(package, nullptr, &sha256).empty() || sha256.size() != 32) {
    error = "cannot read " + package;
    return {};
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char signature[64];
  size_t length = sizeof(signature);
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(sha256.data()),
                     sha256.size()) != 1 ||
      length != sizeof(signature)) {
    error = "the signature could not be made";
    return {};
  }
  return std::string(reinterpret_cast<const char*>(signature), length);
}
