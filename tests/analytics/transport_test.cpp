/*
 * Exercises the analytics transport from the encoding helpers up to real HTTP and HTTPS sends.
 * Base64Encode, UrlEncode and GzipCompress are checked on fixed inputs, then EncodeBatchBody
 * chains them into the form body. Send is run against a CollectorProcess, which records each
 * request and decoded batch and can be told how to answer. Each send's outcome is read back
 * through LastSendOk; several tests set it to true first, so a later false can only come from that
 * send.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "analytics/core/transport.h"
#include "collector_process.h"
#include "tests/download/test_servers.h"
#include "tests/support/log_capture.h"
#include "tests/support/reserved_port.h"
#include "tests/support/temp_dir.h"

using namespace analytics_core;
using analytics_test::CollectorProcess;

namespace {

// Evaluated during static initialisation, so libcurl is initialised once before any test runs; the
// send tests assert the result.
const bool kCurlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
// Runs before any test, so proxy variables inherited from the shell cannot reroute the sends.
const bool kNoProxy = testing_support::ClearProxyVariables();  // the collector is on 127.0.0.1

// Window bits 31 are 15 plus 16, which makes zlib accept only a gzip wrapper. Output is drained
// 4096 bytes at a time while inflate returns Z_OK. The EXPECT fails the test unless the loop
// stopped at Z_STREAM_END, so truncated or corrupt input is reported, yet the partial output is
// still returned.
std::string Gunzip(const std::string& data) {
  z_stream s{};
  inflateInit2(&s, 31);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[4096];
  int rc;
  do {
    s.next_out = reinterpret_cast<Bytef*>(buffer);
    s.avail_out = sizeof buffer;
    rc = inflate(&s, Z_NO_FLUSH);
    // avail_out is what inflate left unused, so the difference is the number of bytes produced in
    // this round.
    out.append(buffer, sizeof buffer - s.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&s);
  EXPECT_EQ(rc, Z_STREAM_END);
  return out;
}

// No extra headers, and an empty CA file means only the default trust store is used.
SendTarget To(const CollectorProcess& collector) { return SendTarget{collector.url(), {}, ""}; }

}  // namespace

// One input byte gives two characters plus "==", and two give three plus "=". The bytes FB FF BF
// split into 6-bit groups 62, 63, 62, 63, which proves the standard '+' and '/' alphabet rather
// than a URL-safe one.
TEST(Transport, Base64PadsToFourCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xFB\xFF\xBF", 3), "+/+/"}};
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
}

TEST(Transport, UrlEncodingKeepsOnlyUnreservedCharacters) {
  EXPECT_EQ(UrlEncode("Az09-._~"), "Az09-._~");
  // Each byte outside the unreserved set becomes %XX in upper-case hex, a space included (not
  // '+'), and a non-ASCII byte is encoded on its own.
  EXPECT_EQ(UrlEncode("a+b/c=d e\xE4"), "a%2Bb%2Fc%3Dd%20e%E4");
  EXPECT_EQ(UrlEncode(Base64Encode("f")), "Zg%3D%3D");
  EXPECT_EQ(UrlEncode(Base64Encode("fo")), "Zm8%3D");
}

TEST(Transport, GzipIsAGzipStreamOfTheWholeBatch) {
  // Over 100000 bytes, so Gunzip needs many 4096-byte rounds; the tail adds multi-byte UTF-8.
  std::string batch = "[" + std::string(100000, 'x') + "\"下载器启动\"]";
  std::string compressed;
  ASSERT_TRUE(GzipCompress(batch, compressed));
  // Ten bytes is the smallest gzip header; 0x1F 0x8B is its magic number.
  ASSERT_GE(compressed.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(compressed[0]), 0x1F);
  EXPECT_EQ(static_cast<unsigned char>(compressed[1]), 0x8B);
  EXPECT_EQ(Gunzip(compressed), batch);
  std::string empty;
  // Even empty input must yield a complete gzip stream, header and trailer, that decodes to "".
  ASSERT_TRUE(GzipCompress("", empty));
  EXPECT_EQ(Gunzip(empty), "");
}

TEST(Transport, BodyHasNoPlusNoSlashAndOnlyTheTwoFormEquals) {
  // Enough varied bytes that the Base64 text surely holds '+' and '/' before encoding.
  std::string batch = "[";
  // Three thousand records with varied numbers give compressed output long enough for its Base64
  // text to hold every character of the alphabet.
  for (int i = 0; i < 3000; ++i) batch += "{\"n\":" + std::to_string(i * 7919 % 1000) + "},";
  batch.back() = ']';
  std::string body;
  ASSERT_TRUE(EncodeBatchBody(batch, body));
  EXPECT_EQ(body.rfind("data_list=", 0), 0u);
  EXPECT_EQ(body.substr(body.size() - 7), "&gzip=1");
  EXPECT_EQ(std::count(body.begin(), body.end(), '+'), 0);
  EXPECT_EQ(std::count(body.begin(), body.end(), '/'), 0);
  // The only '=' left are the separators of "data_list=" and "gzip=1"; Base64 padding must be
  // percent-encoded.
  EXPECT_EQ(std::count(body.begin(), body.end(), '='), 2);
}

TEST(Transport, CollectorDecodesTheBodyWithItsOwnDecoders) {
  ASSERT_TRUE(kCurlReady);
  CollectorProcess collector;
  // The value holds '+', '/' and '=' plus non-ASCII text, so any encoding step the collector
  // cannot undo shows up as a text mismatch.
  std::string batch = R"([{"event":"OvEventTask","properties":{"ov_task_name":"下载器启动","x":"a+b/c=d"}}])";
  EXPECT_TRUE(Send(To(collector), batch));
  auto batches = collector.Batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].status, "200");
  EXPECT_EQ(batches[0].records, 1);
  EXPECT_EQ(batches[0].text, batch);
  auto requests = collector.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The collector logs each request as tab-separated fields; the path with its query is followed
  // by the default User-Agent.
  EXPECT_NE(requests[0].find("/sa?project=pc\tAnalyticsCore CPP SDK 0.9\t"), std::string::npos) << requests[0];
  EXPECT_TRUE(LastSendOk());
}

TEST(Transport, OnlyStatus200CountsAsDelivered) {
  CollectorProcess collector;
  // A 2xx other than 200 and a redirect fail just like client and server errors. The failure is
  // reported both to the log and on standard error.
  for (int status : {204, 302, 404, 500}) {
    SetLastSendOk(true);
    collector.Answer(status);
    testing_support::LogCapture log;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Send(To(collector), "[{}]")) << status;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(LastSendOk()) << status;
    EXPECT_TRUE(log.Contains("[analytics] AnalyticsCore SDK send failed")) << status;
    EXPECT_NE(err.find("AnalyticsCore SDK send failed: "), std::string::npos) << status;
  }
  // The 302 was not followed: one request per send, nothing to "/elsewhere".
  auto requests = collector.Requests();
  // Four requests, one per send, show that no send was retried or redirected.
  EXPECT_EQ(requests.size(), 4u);
  for (const auto& r : requests) EXPECT_EQ(r.find("/elsewhere"), std::string::npos);
  collector.Answer(200);
  EXPECT_TRUE(Send(To(collector), "[{}]"));
  EXPECT_TRUE(LastSendOk());
}

TEST(Transport, SilentOrLateCollectorCountsAsNotDelivered) {
  CollectorProcess collector;
  // With no answer at all, or one that comes too late, Send returns false. Standard error is
  // captured so the failure messages stay out of the test output.
  collector.AnswerNever(true);
  SetLastSendOk(true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Send(To(collector), "[{}]"));  // bounded by the 3 s transfer time-out
  collector.AnswerNever(false);
  collector.AnswerLate(5);
  EXPECT_FALSE(Send(To(collector), "[{}]"));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(LastSendOk());
}

TEST(Transport, NoCollectorListeningIsATransferFailure) {
  // Nothing listens on a held port, so the connection is refused rather than answered.
  testing_support::ReservedPort gone;  // held: no server of a test beside this one can take it
  SetLastSendOk(true);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Send(SendTarget{"http://127.0.0.1:" + std::to_string(gone.port()) + "/sa?project=pc", {}, ""}, "[{}]"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(LastSendOk());
  EXPECT_NE(err.find("AnalyticsCore SDK send failed: "), std::string::npos);
}

TEST(Transport, ExtraHeadersAreSent) {
  CollectorProcess collector;
  SendTarget target = To(collector);
  target.headers = {{"User-Agent", "custom"}};
  EXPECT_TRUE(Send(target, "[{}]"));
  auto requests = collector.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The extra header replaces the default User-Agent, so the custom value fills that field.
  EXPECT_NE(requests[0].find("\tcustom\t"), std::string::npos) << requests[0];
}

TEST(Transport, TlsPeerIsVerifiedAndAnExtraCaFileIsHonoured) {
  testing_support::TempDir dir;
  std::string cert = dir / "cert.pem", key = dir / "key.pem";
  // The subjectAltName for the IP lets host verification pass once the certificate is trusted.
  std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key + "' -out '" + cert + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "openssl is needed for this test";
  CollectorProcess collector(cert, key);
  testing::internal::CaptureStderr();
  // Without a CA file the self-signed peer fails verification. A CA path that does not exist fails
  // too, instead of being ignored.
  EXPECT_FALSE(Send(SendTarget{collector.url(), {}, ""}, "[{\"a\":1}]")) << "a self-signed peer must not be trusted";
  EXPECT_FALSE(Send(SendTarget{collector.url(), {}, dir / "missing.pem"}, "[{\"a\":1}]"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Send(SendTarget{collector.url(), {}, cert}, "[{\"a\":2}]")) << err;
  auto batches = collector.Batches();
  // Only the send with the certificate as its CA file got a batch through.
  ASSERT_EQ(batches.size(), 1u) << "the refused sends never got past the handshake";
  EXPECT_EQ(batches[0].text, "[{\"a\":2}]");
}

TEST(Transport, GoesThroughTheProxyTheEnvironmentNamesAndTrustsTheSystemsStoreWhereverItLies) {
  testing_support::TempDir dir;
  download_testing::LoggingProxy proxy(dir.path());
  // Empty no_proxy in both spellings keeps loopback from bypassing the proxy.
  testing_support::ScopedEnv noProxy("no_proxy", ""), upperNoProxy("NO_PROXY", "");
  // Counts exact matches of a request line in the proxy's log.
  auto asked = [&](const std::string& line) {
    auto requests = proxy.Requests();
    return std::count(requests.begin(), requests.end(), line);
  };
  {
    CollectorProcess collector;
    testing_support::ScopedEnv http("http_proxy", proxy.Url());
    EXPECT_TRUE(Send(To(collector), "[{\"a\":1}]"));
    // Plain HTTP goes to the proxy as one POST whose request line carries the absolute URL.
    EXPECT_EQ(asked("POST " + collector.url()), 1);
  }
  {
    download_testing::TlsFiles tls = download_testing::MakeTestCa(dir / "ca");
    CollectorProcess collector(tls.cert, tls.key);
    testing_support::ScopedEnv https("https_proxy", proxy.Url());
    // SSL_CERT_FILE points the default trust store at the test CA, so the target needs no CA file
    // of its own.
    testing_support::ScopedEnv systemStore("SSL_CERT_FILE", tls.ca);
    std::string url = collector.url();  // https://127.0.0.1:<port>/...
    std::string tunnel = "CONNECT " + url.substr(8, url.find('/', 8) - 8);
    EXPECT_TRUE(Send(To(collector), "[{\"a\":2}]"));
    EXPECT_EQ(asked(tunnel), 1) << tunnel;
  }
}
