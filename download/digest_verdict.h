// The "digest, then one restart" rule shared by the libcurl engines: what a finished transfer's
// digest makes of the attempt.
#pragma once

#include <string>

// The notice (DL_CODE_MD5) an attempt sends before its closing event.
enum class DigestNotice {
  kNone,              // none: the digest matched, or could not be read
  kNoExpectedDigest,  // the URL carries no usable expected digest ("...获取url-md5失败")
  kMismatch,          // the package's digest differs from the expected one ("...文件md5校验失败")
};

struct DigestVerdict {
  DigestNotice notice;
  int closingCode;  // DL_CODE_SUCCESS, DL_CODE_RETRY or DL_CODE_FAIL
};

// Pure. `expected` as the URL gives it (usable only with 32 characters, see IsUsableExpectedMd5),
// `actual` the file's digest (empty when the file could not be read or was not digested), `retried`
// true once this engine has asked for its one restart. A mismatch asks for a restart the first time and
// fails after; an actual digest that is not 32 characters long is no mismatch (the package stands); a
// missing expected digest is a notice and a success.
DigestVerdict JudgeDigest(const std::string& expected, const std::string& actual, bool retried);
