#include "download/file_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "download/md5_context.h"

namespace Utils {

std::string GetFileMd5(const std::string& path) {
  if (path.empty()) return {};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  // Large sequential reads keep the digest, not the system calls, the cost on a page-cached file.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  constexpr size_t kChunk = 256 * 1024;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
  Md5Context context;
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return {};  // a file that cannot be read has no digest
    }
    if (n == 0) break;
    context.Update(buffer.get(), static_cast<size_t>(n));
  }
  ::close(fd);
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
