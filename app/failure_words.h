// What went wrong with a download, in words for the silent front end, from the engine's failure code.
// The window's boxes keep their own fixed texts; this is the terminal's more exact account.
#pragma once

#include <cstdint>
#include <string>

struct DownloadFailure {
  int32_t code = 0;          // the DL_CODE_FAIL value: a libcurl result, a client code, or an HRESULT
  std::string engineText;    // "LibCurl", "URLDownloadToFile", or "" (no destination)
  bool digestMismatch = false;  // a DL_CODE_MD5 mismatch notice came in the same attempt
  bool diskNearlyFull = false;  // the download folder's file system has almost no room left
};

// One short sentence naming the cause: no space, cannot write, the server's status, no answer in
// time, no connection, a broken connection, the secure connection, a digest mismatch, no usable
// length, else the network in general.
std::string DownloadFailureWords(const DownloadFailure& failure);
