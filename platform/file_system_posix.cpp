#include "platform/file_system.h"
#include "platform/posix_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

namespace {

thread_local int t_lockWaitMs = kDefaultLockWaitMs;

}  // namespace

void SetLockWaitLimitForThisThread(int ms) { t_lockWaitMs = ms < 0 ? 0 : ms; }

int LockWaitLimitMs() { return t_lockWaitMs; }

namespace {

// True when what bears the name now could be a lock file of ours: nothing (in an existing folder), or a
// regular file of this user with one name.
bool MayBeTheLock(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT && PathExists(ParentFolder(path));
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

}  // namespace

FileLock::FileLock(std::string lockPath) : path_(std::move(lockPath)) {
  using Clock = std::chrono::steady_clock;
  const int limitMs = LockWaitLimitMs();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  int pauseMs = 1;
  for (;;) {
    int fd = OpenPrivateFile(path_, O_RDWR, /*create=*/true);
    if (fd < 0) {
      // Holders that make and remove the name in quick turns can make the open give up (the name gone
      // between two tries, or the file opened just before its holder removed it): that is no reason to
      // go on without the lock while there is time; a missing folder or a file that is not this user's
      // own is.
      if (MayBeTheLock(path_) && Clock::now() < deadline) {
        ::usleep(1000);
        continue;
      }
      problem_ = "the lock file " + path_ + " cannot be made or is not this user's own";
      return;
    }
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || Clock::now() >= deadline) {
        ::close(fd);
        problem_ = errno != EWOULDBLOCK
                       ? "the lock file " + path_ + " cannot be locked"
                       : "the lock " + path_ + " was not had within " + std::to_string(limitMs) + " ms";
        return;
      }
      // Short pauses at first: a holder usually lets go within a millisecond.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      ::usleep(static_cast<useconds_t>(std::max<int64_t>(1, std::min<int64_t>(pauseMs, left))) * 1000);
      pauseMs = std::min(pauseMs * 2, 50);
    }
    // The holder before may have removed the file between our open and our lock: only the file that
    // still bears the name is the lock.
    if (IdentityAt(path_) == IdentityOf(fd)) {
      fd_ = fd;
      return;
    }
    ::close(fd);
    if (Clock::now() >= deadline) {
      problem_ = "the lock " + path_ + " was not had within " + std::to_string(limitMs) + " ms";
      return;
    }
  }
}

FileLock::~FileLock() {
  if (fd_ < 0) return;
  // Removed while still held, so that whoever opened it meanwhile sees that it no longer bears the name.
  ::unlink(path_.c_str());
  ::close(fd_);  // closing releases the flock
}

int PermissionBits(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

FileIdentity IdentityOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

FileIdentity IdentityAt(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

bool IsPrivateFile(int fd) {
  struct stat st {};
  return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int OpenPrivateFile(const std::string& path, int flags, bool create) {
  if (path.empty()) {
    Fail(ENOENT);
    return -1;
  }
  // Non-blocking while opening: a named pipe put in the file's place must not hold the open.
  const int base = flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = -1;
  // A file removed between a failed exclusive creation and the open of the existing one is made again;
  // a name that keeps changing hands is given up after a few turns.
  for (int turn = 0; turn < 4 && fd < 0; ++turn) {
    if (create) {
      fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, 0600);
      if (fd >= 0 || errno != EEXIST) break;
    }
    fd = ::open(path.c_str(), base);
    if (fd >= 0 || !create || errno != ENOENT) break;
  }
  if (fd < 0) {
    Fail(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
    ::close(fd);
    Fail(EACCES);
    return -1;
  }
  // Our own file, made by an earlier run or another program of ours: from now on only we may read it.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
    ::close(fd);
    Fail(EACCES);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::FILE* OpenPrivateAppendStream(const std::string& path, FileIdentity* identity) {
  int fd = OpenPrivateFile(path, O_RDWR | O_APPEND, /*create=*/true);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "ab+");
  if (file == nullptr) {
    Fail(errno);
    ::close(fd);
    return nullptr;
  }
  if (identity != nullptr) *identity = IdentityOf(fd);
  return file;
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

namespace {

// `path` (an absolute path) and every folder above it up to "/" (or only those above it, without
// `itself`) may not be changed by another user: each belongs to this user or to root, and only its owner
// may write to it, unless it is sticky.
bool AncestorsAreSafe(const std::string& path, bool itself = false) {
  const uid_t me = ::geteuid();
  for (std::string level = itself ? path : ParentFolder(path);; level = ParentFolder(level)) {
    struct stat st {};
    if (::stat(level.c_str(), &st) != 0) return Fail(errno);
    bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if ((st.st_uid != me && st.st_uid != 0) || (othersWrite && (st.st_mode & S_ISVTX) == 0)) return Fail(EACCES);
    if (level == "/") return true;
  }
}

}  // namespace

bool OnlyUserCanChangeFolder(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p.front() != '/') return Fail(EINVAL);
  // What the path names now, as an open folder: the checks below are of this folder, not of a name.
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  ::close(fd);
  if (!ok) return Fail(EACCES);
  // The folders above it, as the path is written (where its links live) and as it resolves.
  if (!AncestorsAreSafe(p)) return false;
  char* resolved = ::realpath(p.c_str(), nullptr);
  if (resolved == nullptr) return Fail(errno);
  std::string real = resolved;
  std::free(resolved);
  return real == p || AncestorsAreSafe(real);
}

bool OnlyUserCanChangeWithin(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p.front() != '/') return Fail(EINVAL);
  if (!AncestorsAreSafe(p, /*itself=*/true)) return false;
  char* resolved = ::realpath(p.c_str(), nullptr);
  if (resolved == nullptr) return Fail(errno);
  std::string real = resolved;
  std::free(resolved);
  return real == p || AncestorsAreSafe(real, /*itself=*/true);
}

}  // namespace platform
