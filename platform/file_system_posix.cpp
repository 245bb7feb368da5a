#include "platform/file_system.h"
#include "platform/posix_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

thread_local uint32_t t_lastError = 0;

bool Fail(int err) {
  t_lastError = WindowsErrorFromErrno(err);
  return false;
}

}  // namespace

uint32_t WindowsErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 3;  // ERROR_PATH_NOT_FOUND
    case ENOTDIR: return 3;
    case EACCES: return 5;  // ERROR_ACCESS_DENIED
    case EPERM: return 5;
    case EROFS: return 19;    // ERROR_WRITE_PROTECT
    case EIO: return 21;      // ERROR_NOT_READY
    case EEXIST: return 183;  // ERROR_ALREADY_EXISTS
    case ENOSPC: return 112;  // ERROR_DISK_FULL
    case EDQUOT: return 112;
    case ENAMETOOLONG: return 206;  // ERROR_FILENAME_EXCED_RANGE
    case ELOOP: return 1921;        // ERROR_CANT_RESOLVE_FILENAME
    case EINVAL: return 87;         // ERROR_INVALID_PARAMETER
    case ENOMEM: return 8;          // ERROR_NOT_ENOUGH_MEMORY
    case EBUSY: return 170;         // ERROR_BUSY
    default: return 31;             // ERROR_GEN_FAILURE
  }
}

uint32_t LastError() { return t_lastError; }

bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool IsExecutableByUser(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

bool IsWritableFolder(const std::string& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

bool MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) return Fail(errno);
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  // Non-blocking, so that a named pipe put in place of a file reads as empty (no writer) or fails,
  // instead of holding the reader until some writer comes.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(errno);
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return Fail(err);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  content = std::move(data);
  return true;
}

bool AtomicWriteFile(const std::string& path, const std::string& content, bool flushToDisk) {
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode &= ~mask;
  }
  bool ok = ::fchmod(fd, mode) == 0 && posix::WriteAll(fd, content.data(), content.size()) &&
            (!flushToDisk || ::fsync(fd) == 0);
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return Fail(err);
  }
  return true;
}

FolderLock::FolderLock(const std::string& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FileName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool GetDiskFreeSpace(const std::string& path, DiskSpace& space) {
  struct statvfs vfs {};
  if (path.empty()) return Fail(ENOENT);
  if (::statvfs(path.c_str(), &vfs) != 0) return Fail(errno);
  space.freeBytesAvailable = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  space.totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  space.totalFreeBytes = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  return true;
}

std::string TempPath() {
  std::string base;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    // A folder named but missing (an environment kept from another session) is passed over.
    if (value != nullptr && *value != '\0' && IsDirectory(value)) {
      base = value;
      break;
    }
  }
  if (base.empty()) base = "/tmp";
  if (base.back() != '/') base.push_back('/');
  return base;
}

bool EnsurePrivateFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return Fail(errno);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return Fail(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Fail(EACCES);
  }
  return true;
}

bool OwnedByAnotherUser(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && st.st_uid != ::geteuid();
}

}  // namespace platform
