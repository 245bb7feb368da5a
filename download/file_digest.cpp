#include "download/file_digest.h"

#include <memory>

#include "download/md5_context.h"
#include "download/package_signature.h"
#include "platform/random_access_file.h"

namespace Utils {

std::string GetFileMd5(const std::string& path, platform::FileIdentity* digested, std::string* sha256) {
  if (sha256 != nullptr) sha256->clear();
  if (path.empty()) return {};
  platform::RandomAccessFile file;
  // Large sequential reads keep the digest, not the system calls, the cost on a page-cached file.
  if (!file.OpenForReading(path, platform::RandomAccessFile::Access::kSequential)) return {};
  constexpr size_t kChunk = 256 * 1024;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  Md5Context context;
  std::unique_ptr<Sha256Digest> second = sha256 != nullptr ? std::make_unique<Sha256Digest>() : nullptr;
  for (;;) {
    int64_t n = file.Read(buffer.get(), kChunk);
    if (n < 0) return {};  // a file that cannot be read has no digest
    if (n == 0) break;
    context.Update(buffer.get(), static_cast<size_t>(n));
    if (second) second->Update(buffer.get(), static_cast<size_t>(n));
  }
  if (digested != nullptr) *digested = file.Identity();
  if (second) *sha256 = second->Final();
  return context.FinalHex();
}

std::string GetUrlMd5(const std::string& address) {
  std::string url = address.substr(0, address.find_first_of("?#"));
  size_t last = url.rfind('/');
  if (last == std::string::npos || last == 0) return {};
  size_t before = url.rfind('/', last - 1);
  if (before == std::string::npos) return {};
  return url.substr(before + 1, last - before - 1);
}

bool IsUsableExpectedMd5(const std::string& expected) { return expected.size() == 32; }

}  // namespace Utils
