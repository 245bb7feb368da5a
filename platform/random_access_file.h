// An open file read and written at explicit offsets (and read in sequence), for the digest and the
// segmented engine's join. Not shared between threads. Interrupted system calls are retried inside.
// The in-kernel copy of CopyRangeTo can be refused for the whole process
// (RefuseInKernelCopyForTesting), so that tests reach the buffered copy of file systems without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"

namespace platform {

class RandomAccessFile {
 public:
  // How the file will be read: kSequential asks the system to read ahead for a front-to-back pass.
  enum class Access { kRandom, kSequential };

  RandomAccessFile() = default;
  // Closes the file when open (the close's result is lost: call Close() to see it).
  ~RandomAccessFile();
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;

  // Opens an existing file for reading / for writing (not created, not truncated). False when it
  // cannot be opened; the object then stays closed. A file is written only when it is this user's own
  // (platform::OpenPrivateFile): never through a link, never another user's file.
  bool OpenForReading(const std::string& path, Access access = Access::kRandom);
  bool OpenForWriting(const std::string& path);
  // Opens an existing file for reading and writing (not created, not truncated), as DiscardRange needs.
  bool OpenForUpdate(const std::string& path);

  // Who the open file is (unknown when closed).
  FileIdentity Identity() const;

  bool is_open() const { return fd_ >= 0; }

  // The file's current size in bytes, -1 when it cannot be asked.
  int64_t Size() const;

  // Reads up to `size` bytes at `offset` / at the current position (which then advances). The count
  // read, 0 at the end of the file, -1 on failure.
  int64_t ReadAt(void* buffer, size_t size, int64_t offset) const;
  int64_t Read(void* buffer, size_t size);

  // Writes all `size` bytes at `offset`. False when any could not be written.
  bool WriteAllAt(const void* data, size_t size, int64_t offset);

  // Copies up to `count` bytes of this file from `fromOffset` into `to` (open for writing) at
  // `toOffset`, inside the system where the file system can (the bytes do not pass through this
  // process), else through a buffer. The count copied (less than `count` only when this file ends
  // first), -1 on failure.
  int64_t CopyRangeTo(RandomAccessFile& to, int64_t fromOffset, int64_t toOffset, int64_t count) const;

  // Tells the system that the `length` bytes at `offset` will not be read again (the file must be open
  // for update): it frees their storage and their cache, reads give zeros there from then on, and the
  // file keeps its size. A page freed this way is the cheapest one for the next write to take. False
  // where the file system cannot (nothing changes then).
  bool DiscardRange(int64_t offset, int64_t length);

  // True when the open file is the one that `path` names now (not deleted, renamed away or replaced).
  bool IsFileAt(const std::string& path) const;

  // Closes the file; false when the system reports that written data may be lost. True when closed.
  bool Close();

 private:
  int fd_ = -1;
};

// Makes every CopyRangeTo take the buffered copy, as on a file system that refuses the in-kernel one.
// For tests; process-wide.
void RefuseInKernelCopyForTesting(bool refuse);

}  // namespace platform
