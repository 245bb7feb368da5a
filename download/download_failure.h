// What stopped a download, decided by the engine where its codes arise (libcurl's results, the
// client's own codes, the system download service's results, the digest). A front end puts a kind
// into words; the code itself stays the engine's (DL_CODE_FAIL's value) for reports.
#pragma once

#include <cstdint>

enum class DownloadFailureKind {
  kOther,                   // none of those below, or not known: the network in general
  kNoDestination,           // there is no path to save the package at
  kNoSpace,                 // the disk that takes the package is full
  kCannotWrite,             // the package's file cannot be written or made the destination
  kServerStatus,            // the server answered with an error status
  kServerOrTransfer,        // the system download service failed at the server or on the way
  kNoUsableLength,          // no usable length: an error status, or less than the least package
  kTimeout,                 // no answer in time
  kNoConnection,            // no connection could be made (name, address, URL or protocol)
  kConnectionBroken,        // the connection broke during the transfer
  kSecureConnection,        // the secure connection could not be made or trusted
  kDigestMismatch,          // the package does not match its published digest
  kHttpLibraryUnavailable,  // the HTTP library could not be loaded or initialised
  kSignatureInvalid,        // the package's signature is missing, unreadable or not its maker's
};

// A libcurl result or one of CurlClient's own codes (download/curl_client.h). CURLE_FAILED_INIT and
// a missing handle are what the HTTP library's forwarders answer when the library is not usable.
DownloadFailureKind LibCurlFailureKind(int32_t code);
