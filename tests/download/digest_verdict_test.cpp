// The "digest, then one restart" rule of the libcurl engines, as a table.
#include "download/digest_verdict.h"

#include <gtest/gtest.h>

#include "download/downloader.h"

namespace {

const std::string kDigest = "0123456789abcdef0123456789abcdef";
const std::string kOther = "fedcba9876543210fedcba9876543210";

TEST(DigestVerdict, NoticeRetryFailOrSuccessFromExpectedActualAndRetried) {
  struct Case {
    std::string expected, actual;
    bool retried;
    DigestNotice notice;
    int closing;
  } cases[] = {
      {kDigest, kDigest, false, DigestNotice::kNone, DL_CODE_SUCCESS},
      {kDigest, kDigest, true, DigestNotice::kNone, DL_CODE_SUCCESS},
      {kDigest, kOther, false, DigestNotice::kMismatch, DL_CODE_RETRY},
      {kDigest, kOther, true, DigestNotice::kMismatch, DL_CODE_FAIL},
      {kDigest, "", false, DigestNotice::kNone, DL_CODE_SUCCESS},  // unreadable file: no verdict
      {kDigest, "abc", true, DigestNotice::kNone, DL_CODE_SUCCESS},
      {"0123456789ABCDEF0123456789ABCDEF", kDigest, false, DigestNotice::kMismatch, DL_CODE_RETRY},  // case counts
      {"", kDigest, false, DigestNotice::kNoExpectedDigest, DL_CODE_SUCCESS},
      {"software", "", true, DigestNotice::kNoExpectedDigest, DL_CODE_SUCCESS},
      {kDigest + "0", kOther, false, DigestNotice::kNoExpectedDigest, DL_CODE_SUCCESS},
  };
  for (const auto& c : cases) {
    DigestVerdict v = JudgeDigest(c.expected, c.actual, c.retried);
    EXPECT_EQ(v.notice, c.notice) << c.expected << " / " << c.actual << " / " << c.retried;
    EXPECT_EQ(v.closingCode, c.closing) << c.expected << " / " << c.actual << " / " << c.retried;
  }
}

}  // namespace
