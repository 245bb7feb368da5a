// File operations the installer needs beyond reading and writing: copies, deletion, the executable
// bit, and the terminal it writes to.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace platform {

// Copies a file over `to` (replaced when it exists), giving the copy `mode` (permission bits).
// False when the source cannot be read or the copy cannot be written completely.
bool CopyFileOver(const std::string& from, const std::string& to, unsigned mode = 0644);

// Deletes a file (not a folder). False when it could not be deleted (a missing file included).
bool RemoveFile(const std::string& path);

// Adds the execute bits to a regular file for everyone who may read it (0755 for 0644).
bool MakeExecutable(const std::string& path);

// A program file that is about to be run through its descriptor (PipedChild::Start), open for the life
// of the object. Opened never through a link, and only when it is a regular file of this user with one
// name that no other user may write (platform::IsPrivateFile); when `expected` is known, only that very
// file, whatever bears its name now. The user's execute bit is added. is_open() is false otherwise.
class ProgramFile {
 public:
  ProgramFile(const std::string& path, const FileIdentity& expected);
  ~ProgramFile();
  ProgramFile(const ProgramFile&) = delete;
  ProgramFile& operator=(const ProgramFile&) = delete;
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Creates `path` anew (emptied; never through a link at that name) and removes it again: true when
// a file could be made there.
bool CanCreateFile(const std::string& path);

// True when standard output is a terminal.
bool StdoutIsTerminal();

}  // namespace platform
