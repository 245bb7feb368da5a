#include "platform/random_access_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include "platform/file_system.h"

namespace platform {

namespace {

std::atomic<bool> refuseInKernelCopy{false};

// The errors of a file system (or kernel) that cannot copy between these two files by itself; any
// other error is a failure of the copy.
bool CopyRefused(int err) { return err == ENOSYS || err == EXDEV || err == EOPNOTSUPP || err == EINVAL; }

}  // namespace

void RefuseInKernelCopyForTesting(bool refuse) { refuseInKernelCopy.store(refuse); }

RandomAccessFile::~RandomAccessFile() { Close(); }

bool RandomAccessFile::OpenForReading(const std::string& path, Access access) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  // Large sequential reads keep the caller's work, not the system calls, the cost on a cached file. A
  // refused hint changes nothing.
  if (access == Access::kSequential) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

bool RandomAccessFile::OpenForWriting(const std::string& path) {
  Close();
  fd_ = OpenPrivateFile(path, O_WRONLY, /*create=*/false);
  return fd_ >= 0;
}

bool RandomAccessFile::OpenForUpdate(const std::string& path) {
  Close();
  fd_ = OpenPrivateFile(path, O_RDWR, /*create=*/false);
  return fd_ >= 0;
}

FileIdentity RandomAccessFile::Identity() const { return IdentityOf(fd_); }

int64_t RandomAccessFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t RandomAccessFile::ReadAt(void* buffer, size_t size, int64_t offset) const {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int64_t>(n);
  }
}

int64_t RandomAccessFile::Read(void* buffer, size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<int64_t>(n);
  }
}

bool RandomAccessFile::WriteAllAt(const void* data, size_t size, int64_t offset) {
  if (fd_ < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    ssize_t w = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

int64_t RandomAccessFile::CopyRangeTo(RandomAccessFile& to, int64_t fromOffset, int64_t toOffset, int64_t count) const {
  if (fd_ < 0 || to.fd_ < 0 || count < 0) return -1;
  int64_t done = 0;
  bool inKernel = !refuseInKernelCopy.load();
  while (inKernel && done < count) {
    loff_t in = static_cast<loff_t>(fromOffset + done);
    loff_t out = static_cast<loff_t>(toOffset + done);
    // At most 1 GiB per call: the system copies no more than that at once anyway.
    size_t chunk = static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30));
    ssize_t n = ::copy_file_range(fd_, &in, to.fd_, &out, chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && CopyRefused(errno)) {
      inKernel = false;  // the rest goes through the buffer below
      break;
    }
    if (n < 0) return -1;
    if (n == 0) return done;  // this file ended
    done += n;
  }
  if (done == count) return done;
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  while (done < count) {
    int64_t n = ReadAt(buffer.get(), static_cast<size_t>(std::min<int64_t>(kChunk, count - done)), fromOffset + done);
    if (n < 0) return -1;
    if (n == 0) return done;
    if (!to.WriteAllAt(buffer.get(), static_cast<size_t>(n), toOffset + done)) return -1;
    done += n;
  }
  return done;
}

bool RandomAccessFile::DiscardRange(int64_t offset, int64_t length) {
  if (fd_ < 0 || offset < 0 || length <= 0) return false;
  return ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                     static_cast<off_t>(length)) == 0;
}

bool RandomAccessFile::IsFileAt(const std::string& path) const {
  struct stat open, named;
  if (fd_ < 0 || ::fstat(fd_, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool RandomAccessFile::Close() {
  if (fd_ < 0) return true;
  int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

}  // namespace platform
