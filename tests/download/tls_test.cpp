// Every engine checks the server's certificate and host name; an extra authority comes from the
// "CaBundle" setting.
#include <gtest/gtest.h>

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"
#include "platform/url_download_service.h"
#include "tests/download/engine_fixture.h"

namespace {

using namespace download_testing;

class TlsTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    caDir = new testing_support::TempDir();
    tls = new TlsFiles(MakeTestCa(caDir->path()));
  }
  static void TearDownTestSuite() {
    delete tls;
    delete caDir;
  }

  // Runs one engine of `GetParam()` type to its first closing event.
  std::vector<Event> Run(EngineFixture& site, const std::string& caBundle) {
    site.Serve();
    EventRecorder events;
    DownloadSettings settings;
    settings.caBundle = caBundle;
    AttemptEnd end = RunOneAttempt(GetParam(), events, site.Url(), site.dest, settings);
    EXPECT_TRUE(end.closed);
    failureKind = end.failureKind;
    return events.Events();
  }

  DownloadFailureKind failureKind = DownloadFailureKind::kOther;  // of the last Run

  static testing_support::TempDir* caDir;
  static TlsFiles* tls;
};

testing_support::TempDir* TlsTest::caDir = nullptr;
TlsFiles* TlsTest::tls = nullptr;

TEST_P(TlsTest, TrustedAuthorityFromTheCaBundleSucceeds) {
  EngineFixture site(1500000, tls->cert, tls->key);
  auto events = Run(site, tls->ca);
  EXPECT_EQ(events.back().code, DL_CODE_SUCCESS) << "type " << GetParam();
  EXPECT_EQ(FileMd5(site.dest), site.md5);
}

TEST_P(TlsTest, UnknownAuthorityFails) {
  EngineFixture site(1500000, tls->cert, tls->key);
  auto events = Run(site, "");
  EXPECT_EQ(events.back().code, DL_CODE_FAIL) << "type " << GetParam();
  EXPECT_TRUE(site.Gets().empty()) << "no body was asked of an untrusted server";
  EXPECT_EQ(failureKind, DownloadFailureKind::kSecureConnection) << "type " << GetParam();
  if (GetParam() == 2) {
    EXPECT_EQ(events.back().value, static_cast<double>(platform::kUrlSecurityProblem));
  }
}

TEST_P(TlsTest, TheSystemsStoreIsTakenFromWhereTheSystemKeepsIt) {
  // A system whose bundle lies where libcurl's and Qt's defaults do not look (SSL_CERT_FILE stands for
  // the other families' places here; the fresh-system test moves the bundle to Fedora's).
  testing_support::ScopedEnv systemStore("SSL_CERT_FILE", tls->ca);
  EngineFixture site(1500000, tls->cert, tls->key);
  auto events = Run(site, "");
  EXPECT_EQ(events.back().code, DL_CODE_SUCCESS) << "type " << GetParam();
}

TEST_P(TlsTest, CertificateForAnotherHostFails) {
  EngineFixture site(1500000, tls->wrongHostCert, tls->wrongHostKey);
  auto events = Run(site, tls->ca);
  EXPECT_EQ(events.back().code, DL_CODE_FAIL) << "type " << GetParam();
  EXPECT_TRUE(site.Gets().empty());
  EXPECT_EQ(failureKind, DownloadFailureKind::kSecureConnection) << "type " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Engines, TlsTest, ::testing::Values(1, 2, 3), [](const ::testing::TestParamInfo<int>& info) {
  return info.param == 1   ? std::string("SingleStream")
         : info.param == 2 ? std::string("System")
                           : std::string("Segmented");
});

}  // namespace
