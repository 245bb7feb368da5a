// What went wrong with a download, in words for the silent front end, from the kind the engine
// decided. The window's boxes keep their own fixed texts; this is the terminal's more exact account.
#pragma once

#include <string>

#include "download/download_failure.h"

// One short sentence naming the cause.
std::string DownloadFailureWords(DownloadFailureKind kind);
