// Files, folders and volumes. Paths are UTF-8 with '/' separators.
#pragma once

#include <cstdint>
#include <cstdio>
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

// Holds an exclusive flock on a lock file for the lifetime of the object; used around read-modify-write
// of files by several processes of this user. The lock file is made (mode 0600, never through a link) and
// taken only when it is a regular file of this user: no other user can open it, so none can hold the
// lock. The wait is bounded (LockWaitLimitMs() of the calling thread); held() is false when the lock
// was not had in time or the file could not be made or taken, and `problem()` says why: the caller then
// goes on without the lock. The holder removes the lock file before it lets go; a waiter that then gets
// the lock of the removed file sees that it no longer bears the name and takes the name's new file.
class FileLock {
 public:
  explicit FileLock(std::string lockPath);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return fd_ >= 0; }
  const std::string& problem() const { return problem_; }

 private:
  std::string path_;
  std::string problem_;
  int fd_ = -1;
};

// How long a FileLock made on the calling thread waits for its lock: 3000 ms unless set. A thread that
// must never wait (the window's) sets 0: the lock is then only tried.
inline constexpr int kDefaultLockWaitMs = 3000;
void SetLockWaitLimitForThisThread(int ms);
int LockWaitLimitMs();

// Who a file is: its device and inode. Equal identities name the same file, whatever its path is now.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known() const { return inode != 0; }
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file / of what `path` names itself (a link is not followed); unknown when it
// cannot be asked.
FileIdentity IdentityOf(int fd);
FileIdentity IdentityAt(const std::string& path);
// The permission bits of the file at `path` (links followed), or -1 when it cannot be examined.
int PermissionBits(const std::string& path);

// Opens a file that this process writes and that nobody else may change: never through a link, and
// only when it is a regular file of this user with one name (a hard link could be another user's file).
// With `create`, a missing file is made (mode 0600, exclusively: a name taken meanwhile is not opened);
// an existing file is left readable and writable by the user only. `flags` are the access flags
// (O_RDWR, O_WRONLY, O_APPEND, O_RDONLY). A close-on-exec descriptor, or -1 (LastError() tells why:
// ERROR_ACCESS_DENIED for a file that is not this user's own).
int OpenPrivateFile(const std::string& path, int flags, bool create);

// OpenPrivateFile(path, read-write appending, create) as a C stream in mode "ab+"; `identity`, when
// given, is set to the opened file's. nullptr (LastError() set) when the file cannot be had.
std::FILE* OpenPrivateAppendStream(const std::string& path, FileIdentity* identity = nullptr);

// True when the open file is a regular file of this user, with one name, that no other user may write.
bool IsPrivateFile(int fd);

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

// True when no other user can change what the existing folder `path` holds, or put another folder in
// its place: the folder belongs to this user and is writable by nobody else (group or other write bits;
// an access list's entries are bounded by the group bits), and every folder above it, as written and as
// the links resolve, belongs to this user or to root and is writable by nobody else unless it is sticky
// (as /tmp is: there only the owner of an entry may move or remove it). False (LastError() set) otherwise.
bool OnlyUserCanChangeFolder(const std::string& path);

// True when no other user can change what is made inside the existing folder `path`: it belongs to this
// user or to root and is writable by nobody else unless it is sticky, and the folders above it are as
// OnlyUserCanChangeFolder asks. Folders made inside it by this user are then only this user's to change.
bool OnlyUserCanChangeWithin(const std::string& path);

}  // namespace platform
