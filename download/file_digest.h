// The package digest: MD5 of a file, and the expected digest carried in a URL.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace Utils {

// The 32-character lower-case MD5 text of a file's bytes; empty when the path is empty or the file
// cannot be opened. Streams the file through a fixed buffer: memory does not grow with the file. With
// `digested`, tells which file the digest is of (what bore the name when it was opened). With `sha256`,
// also makes the SHA-256 digest of the same bytes in the same pass (32 raw bytes; empty when the MD5
// text is).
std::string GetFileMd5(const std::string& path, platform::FileIdentity* digested = nullptr,
                       std::string* sha256 = nullptr);

// The path segment in front of the last '/' of the URL's path: "https://h/<md5>/name?q#f" -> "<md5>".
// A query or fragment is left out first (a '/' in it would hide the digest); nothing is decoded.
// Empty when the path has fewer than two '/'.
std::string GetUrlMd5(const std::string& url);

// Verification rule of the download engines: the expected digest counts only with exactly 32
// characters; the comparison is byte for byte (an upper-case expected digest never matches).
bool IsUsableExpectedMd5(const std::string& expected);

}  // namespace Utils
