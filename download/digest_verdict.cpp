#include "download/digest_verdict.h"

#include "download/downloader.h"
#include "download/file_digest.h"

DigestVerdict JudgeDigest(const std::string& expected, const std::string& actual, bool retried) {
  if (!Utils::IsUsableExpectedMd5(expected)) return {DigestNotice::kNoExpectedDigest, DL_CODE_SUCCESS};
  if (actual.size() == 32 && actual != expected) {
    return {DigestNotice::kMismatch, retried ? DL_CODE_FAIL : DL_CODE_RETRY};
  }
  return {DigestNotice::kNone, DL_CODE_SUCCESS};
}
