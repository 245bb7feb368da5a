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
  // With SHA-256, its digest of each block runs on a thread of its own while the MD5 of the same block
  // is made here, and the next block is read into the other buffer.
  std::unique_ptr<unsigned char[]> buffers[2] = {
      std::unique_ptr<unsigned char[]>(new unsigned char[kChunk]),
      std::unique_ptr<unsigned char[]>(sha256 != nullptr ? new unsigned char[kChunk] : nullptr)};
  Md5Context context;
  std::unique_ptr<BesideSha256> second = sha256 != nullptr ? std::make_unique<BesideSha256>() : nullptr;
  for (int next = 0;;) {
    unsigned char* block = buffers[next].get();
    int64_t n = file.Read(block, kChunk);
    if (n < 0) return {};  // a file that cannot be read has no digest
    if (n == 0) break;
    if (second) {
      second->Feed(block, static_cast<size_t>(n));
      next ^= 1;
    }
    context.Update(block, static_cast<size_t>(n));
  }
  if (digested != nullptr) *digested = file.Identity();
  if (second) *sha256 = second->Finish();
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
