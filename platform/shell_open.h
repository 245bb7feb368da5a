// What the Windows shell's "open" does for the installer: a web address goes to the desktop's opener,
// a program is started on its own. Both detach: the installer neither waits for them nor ends them.
// Any thread.
#pragma once

#include <string>

namespace platform {

// Hands `url` to the desktop's opener: the program the environment variable VOZIZUR_URL_OPENER names,
// else xdg-open. False when it could not be started (its own failure later is not seen).
bool OpenUrl(const std::string& url);

// Starts `program` without arguments in a session of its own, in `workingFolder` (empty: the
// installer's), its standard input from /dev/null. Never through a shell. False when it could not
// be started.
bool StartDetached(const std::string& program, const std::string& workingFolder = "");

}  // namespace platform
