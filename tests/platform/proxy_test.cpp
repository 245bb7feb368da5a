// The proxy the environment names, by libcurl's rules, and the CA store wherever a distribution keeps it.
#include "platform/proxy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/system_info.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;

TEST(NoProxy, NamesHostsAsLibcurlDoes) {
  struct Case {
    const char* list;
    const char* host;
    bool named;
  } cases[] = {
      {"*", "anything.example", true},
      {"", "example.org", false},
      {"example.org", "example.org", true},
      {"example.org", "EXAMPLE.org.", true},  // case and a trailing dot of the host ignored
      {"example.org", "www.example.org", true},
      {".example.org", "www.example.org", true},
      {".example.org", "example.org", true},
      {"example.org.", "www.example.org", true},
      {"example.org", "badexample.org", false},  // a suffix only at a dot
      {"www.example.org", "example.org", false},
      {"a.example, b.example  example.org", "x.example.org", true},  // commas and blanks separate
      {"*.example.org", "www.example.org", false},                   // no wildcards inside a list
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.0/8", "127.1.2.3", true},
      {"10.0.0.0/8", "127.0.0.1", false},
      {"127.0.0.1/33", "127.0.0.1", false},  // no such network
      {"127.0.0", "127.0.0.1", false},       // an address is not a name suffix
      {"::1", "[::1]", true},
      {"fe80::/10", "fe80::1", true},
      {"[::1]", "::1", true},
      {"localhost", "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::NoProxyNamesHost(c.list, c.host), c.named) << "'" << c.list << "' / " << c.host;
  }
}

TEST(ProxyForUrl, TakesTheSchemesVariableThenAllProxyAndKeepsOutWhatNoProxyNames) {
  ScopedEnv a("http_proxy", ""), b("HTTP_PROXY", ""), c("https_proxy", ""), d("HTTPS_PROXY", ""), e("all_proxy", ""),
      f("ALL_PROXY", ""), g("no_proxy", ""), h("NO_PROXY", "");
  EXPECT_EQ(platform::ProxyForUrl("http", "example.org"), "");
  {
    ScopedEnv upper("HTTP_PROXY", "http://upper:3128");
    EXPECT_EQ(platform::ProxyForUrl("http", "example.org"), "") << "HTTP_PROXY is never read";
    ScopedEnv all("ALL_PROXY", "socks5h://all:1080");
    EXPECT_EQ(platform::ProxyForUrl("http", "example.org"), "socks5h://all:1080");
  }
  {
    ScopedEnv upper("HTTPS_PROXY", "proxy.example:3128");
    EXPECT_EQ(platform::ProxyForUrl("https", "example.org"), "http://proxy.example:3128") << "no scheme: HTTP";
    ScopedEnv lower("https_proxy", "http://lower:8080");
    EXPECT_EQ(platform::ProxyForUrl("HTTPS", "example.org"), "http://lower:8080");
    ScopedEnv http("http_proxy", "http://plain:8080");
    EXPECT_EQ(platform::ProxyForUrl("https", "example.org"), "http://lower:8080") << "one scheme's, not another's";
    ScopedEnv skip("NO_PROXY", "example.org");
    EXPECT_EQ(platform::ProxyForUrl("https", "www.example.org"), "");
    ScopedEnv lowerSkip("no_proxy", "other.example");
    EXPECT_EQ(platform::ProxyForUrl("https", "www.example.org"), "http://lower:8080") << "no_proxy before NO_PROXY";
  }
}

TEST(CaStore, FoundWhereEachFamilyKeepsIt) {
  ScopedEnv file("SSL_CERT_FILE", ""), dir("SSL_CERT_DIR", "");
  struct Case {
    const char* family;
    const char* bundle;
    const char* folder;
  } cases[] = {
      {"debian", "/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs"},
      {"fedora", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/tls/certs"},
      {"rhel7", "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", ""},
      {"opensuse", "/etc/ssl/ca-bundle.pem", ""},
      {"alpine", "/etc/ssl/cert.pem", ""},
  };
  for (const auto& c : cases) {
    testing_support::TempDir root;
    std::string bundle = root.path() + c.bundle;
    ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + bundle + "')\"").c_str()), 0);
    testing_support::WriteFile(bundle, "-----BEGIN CERTIFICATE-----\n");
    platform::CaStore store = platform::FindSystemCaStore(root.path());
    EXPECT_EQ(store.bundle, bundle) << c.family;
    EXPECT_EQ(store.folder, *c.folder ? root.path() + c.folder : std::string()) << c.family;
  }
  testing_support::TempDir root;
  ASSERT_EQ(std::system(("mkdir -p '" + root.path() + "/etc/ssl/certs'").c_str()), 0);
  testing_support::WriteFile(root / "etc/ssl/certs/ca-certificates.crt", "");
  EXPECT_EQ(platform::FindSystemCaStore(root.path()).bundle, "") << "an empty file is no bundle";
  testing_support::WriteFile(root / "mine.pem", "-----BEGIN CERTIFICATE-----\n");
  ScopedEnv mine("SSL_CERT_FILE", root / "mine.pem");
  EXPECT_EQ(platform::FindSystemCaStore(root.path()).bundle, root / "mine.pem");
}

}  // namespace
