// File operations the installer needs beyond reading and writing: copies, deletion, the executable
// bit, and the terminal it writes to.
#pragma once

#include <string>

namespace platform {

// Copies a file over `to` (replaced when it exists), giving the copy `mode` (permission bits).
// False when the source cannot be read or the copy cannot be written completely.
bool CopyFileOver(const std::string& from, const std::string& to, unsigned mode = 0644);

// Deletes a file (not a folder). False when it could not be deleted (a missing file included).
bool RemoveFile(const std::string& path);

// Adds the execute bits to a regular file for everyone who may read it (0755 for 0644).
bool MakeExecutable(const std::string& path);

// Creates `path` anew (emptied; never through a link at that name) and removes it again: true when
// a file could be made there.
bool CanCreateFile(const std::string& path);

// True when standard output is a terminal.
bool StdoutIsTerminal();

}  // namespace platform
