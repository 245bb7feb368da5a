/*
 * Tests CurlClient against the fixture's local server. Start first sends header requests to find
 * the final URL and length, then fetches the body into dest + ".part" and renames that file to
 * dest once it is complete. Start returns 0, a libcurl code, or one of the client's own codes.
 * Calling it again resumes from the partial file without repeating the discovery, and the
 * destructor removes a leftover partial file. LibCurlFailureKind maps each of these codes to a
 * failure kind.
 */
#include "download/curl_client.h"

#include <gtest/gtest.h>

#include <ctime>
#include <mutex>

#include "tests/download/engine_fixture.h"
#include "tests/support/log_capture.h"

namespace {

using namespace download_testing;

// EngineFixture supplies the server, dir, dest, md5, Serve, Url and Gets used below.
class CurlClientTest : public ::testing::Test, public EngineFixture {};

// The codes that the live failures of the engine tests cannot all reach, each with the kind it names.
TEST(LibCurlFailureKind, NamesTheCauseOfEachCode) {
  // The client's own codes (kOpenFailed, kReplaceFailed, kTooSmall) share the table with libcurl
  // codes. 0 and a callback abort both map to kOther.
  const struct {
    int32_t code;
    DownloadFailureKind kind;
  } cases[] = {
      {CURLE_WRITE_ERROR, DownloadFailureKind::kCannotWrite},
      {CurlClient::kOpenFailed, DownloadFailureKind::kCannotWrite},
      {CurlClient::kReplaceFailed, DownloadFailureKind::kCannotWrite},
      {CURLE_HTTP_RETURNED_ERROR, DownloadFailureKind::kServerStatus},
      {CURLE_OPERATION_TIMEDOUT, DownloadFailureKind::kTimeout},
      {CURLE_COULDNT_RESOLVE_HOST, DownloadFailureKind::kNoConnection},
      {CURLE_COULDNT_CONNECT, DownloadFailureKind::kNoConnection},
      {CURLE_PARTIAL_FILE, DownloadFailureKind::kConnectionBroken},
      {CURLE_RECV_ERROR, DownloadFailureKind::kConnectionBroken},
      {CURLE_PEER_FAILED_VERIFICATION, DownloadFailureKind::kSecureConnection},
      {CurlClient::kTooSmall, DownloadFailureKind::kNoUsableLength},
      // The library is usable in the tests: a failed initialisation is then no more than a failure.
      {CURLE_FAILED_INIT, DownloadFailureKind::kOther},
      {0, DownloadFailureKind::kOther},
      {CURLE_ABORTED_BY_CALLBACK, DownloadFailureKind::kOther},
  };
  for (const auto& c : cases) EXPECT_EQ(LibCurlFailureKind(c.code), c.kind) << c.code;
}

// The reported URL is the one reached after the redirect, and the length of 1500000 is returned as
// a double. The old "old" destination is overwritten by the renamed partial file.
TEST_F(CurlClientTest, DiscoversFinalUrlAndReplacesDestinationWithCompletePartialFile) {
  Serve();
  testing_support::WriteFile(dest, "old");
  CurlClient client(Url(), dest, nullptr);
  EXPECT_EQ(client.Start(), 0);
  EXPECT_EQ(client.RealUrl(), server->Base() + "/" + md5 + "/package.bin");
  EXPECT_EQ(client.FileLength(), 1500000.0);
  EXPECT_EQ(FileMd5(dest), md5);
  EXPECT_EQ(SizeOf(dest + ".part"), -1) << "the partial file became the destination";
}

// The server would gzip the body if asked. The client sends no accept-encoding header, so the
// digest matches the plain package, and it asks for keep-alive.
TEST_F(CurlClientTest, AsksForNoCompressedBodySoACompressingServerSendsThePlainPackage) {
  Serve("\"encoding\": \"gzip\"");
  CurlClient client(Url(), dest, nullptr);
  ASSERT_EQ(client.Start(), 0);
  EXPECT_EQ(FileMd5(dest), md5);
  for (const auto& r : Gets()) {
    EXPECT_EQ(r.find("accept-encoding"), std::string::npos) << r;
    EXPECT_NE(r.find("\"connection\": \"keep-alive\""), std::string::npos) << r;
  }
}

// The drop leaves 300000 bytes and no destination. The second Start asks for "bytes=300000-" and
// sends no header requests, so there are four requests in all.
TEST_F(CurlClientTest, ResumesThePartialFileFromItsSizeAfterADroppedConnection) {
  Serve("\"drop_after\": 300000");
  CurlClient client(Url(), dest, nullptr);
  EXPECT_EQ(client.Start(), CURLE_PARTIAL_FILE);
  EXPECT_EQ(SizeOf(dest + ".part"), 300000);
  EXPECT_EQ(SizeOf(dest), -1) << "no destination before the transfer completes";
  EXPECT_EQ(client.Start(), 0);
  EXPECT_EQ(FileMd5(dest), md5);
  auto gets = Gets();
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].find("\"range\""), std::string::npos) << gets[0];
  EXPECT_NE(gets[1].find("\"range\": \"bytes=300000-\""), std::string::npos) << gets[1];
  // The second call did not discover again: two header requests in all (first call only).
  EXPECT_EQ(server->Requests().size(), 2u /*HEAD redirect+file*/ + 2u /*GETs*/);
}

// A zero-length partial file is fetched from the start with no Range header.
TEST_F(CurlClientTest, EmptyPartialFileSetsNoResumeOffset) {
  Serve();
  testing_support::WriteFile(dest + ".part", "");
  CurlClient client(Url(), dest, nullptr);
  ASSERT_EQ(client.Start(), 0);
  auto gets = Gets();
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0].find("\"range\""), std::string::npos) << gets[0];
}

// 1048575 is one byte under 1048576. A 404, a missing length, or too small a length each return
// kTooSmall before any GET, so no partial file is made.
TEST_F(CurlClientTest, LengthProblemsEndWithTooSmallBeforeAnyPartialFile) {
  struct Case {
    const char* name;
    std::string extra;
    size_t size;
  } cases[] = {
      {"header request answers 404", "\"head_status\": 404", 1500000},
      {"no Content-Length on header requests", "\"content_length\": false", 1500000},
      {"1048575 bytes", "", 1048575},
  };
  for (const auto& c : cases) {
    std::string file = dir / "small.bin";
    MakeFile(file, c.size, 7);
    Serve(c.extra, "", file);
    std::string target = dir / "small-out";
    size_t before = Gets().size();
    CurlClient client(Url(), target, nullptr);
    EXPECT_EQ(client.Start(), CurlClient::kTooSmall) << c.name;
    EXPECT_EQ(SizeOf(target + ".part"), -1) << c.name;
    EXPECT_EQ(Gets().size(), before) << c.name << ": no body request";
  }
}

// The header request succeeds but the GET gets 416 or 500. Start returns CURLE_HTTP_RETURNED_ERROR
// and the destination keeps "old".
TEST_F(CurlClientTest, ErrorStatusOnTheBodyRequestKeepsTheOldDestination) {
  for (int status : {416, 500}) {
    Serve("\"status\": " + std::to_string(status) + ", \"head_status\": 200");
    testing_support::WriteFile(dest, "old");
    CurlClient client(Url(), dest, nullptr);
    EXPECT_EQ(client.Start(), CURLE_HTTP_RETURNED_ERROR) << status;
    EXPECT_EQ(testing_support::ReadFile(dest), "old") << status;
  }
}

// Trickling 65536 bytes every 0.12 s stretches the transfer over several seconds. Each call is
// stamped with time()'s whole seconds, so consecutive calls must be at least one second apart. The
// percent must lie in (0, 100] and the reserved argument must be 0.
TEST_F(CurlClientTest, ProgressAtMostOncePerSecondNeverZeroNorAboveHundred) {
  Serve("\"trickle_bytes\": 65536, \"trickle_interval\": 0.12");
  struct Sink {
    std::mutex mutex;
    std::vector<std::pair<int64_t, double>> calls;
  } sink;
  auto record = [](void* owner, double speed, double reserved, double percent) {
    auto* s = static_cast<Sink*>(owner);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->calls.push_back({static_cast<int64_t>(std::time(nullptr)), percent});
    EXPECT_EQ(reserved, 0.0);
    EXPECT_GE(speed, 0.0);
  };
  testing_support::LogCapture log;
  CurlClient client(Url(), dest, &sink, record);
  ASSERT_EQ(client.Start(), 0);
  ASSERT_FALSE(sink.calls.empty());
  for (size_t i = 0; i < sink.calls.size(); ++i) {
    EXPECT_GT(sink.calls[i].second, 0.0);
    EXPECT_LE(sink.calls[i].second, 100.0);
    if (i > 0) {
      EXPECT_GE(sink.calls[i].first, sink.calls[i - 1].first + 1) << "call " << i;
    }
  }
  EXPECT_TRUE(log.Contains("progress:"));
  EXPECT_TRUE(log.Contains("start download"));
  EXPECT_TRUE(log.Contains("error:0:"));
  EXPECT_TRUE(log.Contains("end download"));
}

TEST_F(CurlClientTest, FileUrlWithNonAsciiPathIsFetched) {
  std::string source = dir / "paquet-é.bin";
  std::string digest = MakeFile(source, 1200000, 3);
  CurlClient client("file://" + source, dest, nullptr);
  ASSERT_EQ(client.Start(), 0);
  EXPECT_EQ(FileMd5(dest), digest);
}

// The dropped transfer leaves a 1000-byte partial file, which the destructor alone removes.
TEST_F(CurlClientTest, DestructorRemovesThePartialFile) {
  Serve("\"drop_after\": 1000");
  {
    CurlClient client(Url(), dest, nullptr);
    EXPECT_EQ(client.Start(), CURLE_PARTIAL_FILE);
    EXPECT_EQ(SizeOf(dest + ".part"), 1000);
  }
  EXPECT_EQ(SizeOf(dest + ".part"), -1);
}

}  // namespace
