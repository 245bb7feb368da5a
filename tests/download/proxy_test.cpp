// Every engine takes the proxy the environment names (http_proxy, https_proxy, no_proxy, as libcurl
// reads them), through our logging proxy on loopback.
#include <gtest/gtest.h>

#include <algorithm>

#include "download/downloader.h"
#include "tests/download/engine_fixture.h"

namespace {

using namespace download_testing;
using testing_support::ScopedEnv;

class ProxyTest : public ::testing::TestWithParam<int> {
 protected:
  // Runs one engine of `GetParam()` type to its first closing event.
  std::vector<Event> Run(EngineFixture& site, const std::string& caBundle = {}) {
    site.Serve();
    EventRecorder events;
    DownloadSettings settings;
    settings.caBundle = caBundle;
    EXPECT_TRUE(RunOneAttempt(GetParam(), events, site.Url(), site.dest, settings).closed);
    return events.Events();
  }

  testing_support::TempDir dir;
  LoggingProxy proxy{dir.path()};
};

TEST_P(ProxyTest, PlainAndSecureDownloadsGoThroughTheNamedProxyUnlessNoProxyNamesTheHost) {
  ScopedEnv noProxy("no_proxy", "");
  ScopedEnv upperNoProxy("NO_PROXY", "");
  {
    // The package server's redirect and the package itself, both through the proxy.
    ScopedEnv http("http_proxy", proxy.Url());
    EngineFixture site;
    auto events = Run(site);
    EXPECT_EQ(events.back().code, DL_CODE_SUCCESS) << "type " << GetParam();
    EXPECT_EQ(FileMd5(site.dest), site.md5);
    auto requests = proxy.Requests();
    std::string package = "GET " + site.server->Base() + "/" + site.md5 + "/package.bin";
    EXPECT_NE(std::find(requests.begin(), requests.end(), package), requests.end()) << requests.size();
  }
  size_t before = proxy.Requests().size();
  {
    // HTTPS through a CONNECT tunnel; http_proxy does not apply to it.
    TlsFiles tls = MakeTestCa(dir / "ca");
    ScopedEnv http("http_proxy", "http://127.0.0.1:9");
    ScopedEnv https("https_proxy", proxy.Url());
    EngineFixture site(1500000, tls.cert, tls.key);
    auto events = Run(site, tls.ca);
    EXPECT_EQ(events.back().code, DL_CODE_SUCCESS) << "type " << GetParam();
    auto requests = proxy.Requests();
    ASSERT_GT(requests.size(), before);
    EXPECT_EQ(requests.back(), "CONNECT 127.0.0.1:" + std::to_string(site.server->port()));
  }
  before = proxy.Requests().size();
  {
    // no_proxy naming the host's network: straight to the server.
    ScopedEnv http("http_proxy", proxy.Url());
    ScopedEnv skip("no_proxy", "example.org, 127.0.0.0/8");
    EngineFixture site;
    auto events = Run(site);
    EXPECT_EQ(events.back().code, DL_CODE_SUCCESS) << "type " << GetParam();
    EXPECT_EQ(proxy.Requests().size(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ProxyTest, ::testing::Values(1, 2, 3), [](const ::testing::TestParamInfo<int>& info) {
  return info.param == 1   ? std::string("SingleStream")
         : info.param == 2 ? std::string("System")
                           : std::string("Segmented");
});

}  // namespace
