// Files, folders and volumes. Paths are UTF-8 with '/' separators.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Windows-style error number for an errno value (ERROR_FILE_NOT_FOUND 2, ERROR_PATH_NOT_FOUND 3,
// ERROR_ACCESS_DENIED 5, ...). The one place where errno becomes the numbers callers report.
uint32_t WindowsErrorFromErrno(int err);

// The Windows-style error number of the last failed call of this layer on this thread.
uint32_t LastError();

bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);

// The size of a file in bytes; -1 when it does not exist or cannot be asked.
int64_t FileSize(const std::string& path);

// True when this user may run the file / create files in the folder (and enter it).
bool IsExecutableByUser(const std::string& path);
bool IsWritableFolder(const std::string& path);

// Creates one folder (mode 0755 less the umask). False when it exists already or cannot be made;
// LastError() tells why.
bool MakeDirectory(const std::string& path);

// Reads a whole file. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& content);

// Replaces the file's content atomically: a temporary file in the same folder, flushed to disk (unless
// `flushToDisk` is false: then the system writes it back in its own time) and renamed over the target.
// A reader sees the old or the new content, never a part of it. Keeps the permission bits of an
// existing file (new files get 0644 less the umask).
bool AtomicWriteFile(const std::string& path, const std::string& content, bool flushToDisk = true);

// Holds an exclusive flock on a folder for the lifetime of the object; used around read-modify-write
// of files in that folder by several processes. Blocks until the lock is granted. held() is false when
// the folder could not be opened (the caller then goes on without the lock).
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The folder part of a path ("/a/b/c.ini" -> "/a/b"; "c.ini" -> "."; "/c" -> "/").
std::string ParentFolder(const std::string& path);

// The file part of a path ("/a/b/c.ini" -> "c.ini").
std::string FileName(const std::string& path);

struct DiskSpace {
  uint64_t freeBytesAvailable = 0;  // f_bavail * f_frsize
  uint64_t totalBytes = 0;          // f_blocks * f_frsize
  uint64_t totalFreeBytes = 0;      // f_bfree * f_frsize
};

// statvfs of an existing path. False (with LastError() set) when the path cannot be asked.
bool GetDiskFreeSpace(const std::string& path, DiskSpace& space);

// The user's temporary path, ending with '/': $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp (a named
// folder that does not exist is passed over).
std::string TempPath();

// Makes sure `path` is a folder owned by this user that nobody else can write to, creating it (one
// level, mode 0700) when missing. A symbolic link, a foreign owner or group/other write bits make it
// unavailable: false.
bool EnsurePrivateFolder(const std::string& path);

// True when something exists at `path` (a link itself, not followed) and belongs to another user.
bool OwnedByAnotherUser(const std::string& path);

}  // namespace platform
