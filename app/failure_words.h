// What went wrong with a download, in words for the silent front end, from the engine's failure code.
// The window's boxes keep their own fixed texts; this is the terminal's more exact account.
#pragma once

#include <string>

#include "core/install_front_end.h"

// One short sentence naming the cause: no space, cannot write, the server's status, no answer in
// time, no connection, a broken connection, the secure connection, a digest mismatch, no usable
// length, the HTTP library unavailable (asked of the library), else the network in general.
std::string DownloadFailureWords(const DownloadFailure& failure);
