#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "download/file_digest.h"
#include "download/md5_context.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

std::string Md5Of(const std::string& text) {
  Md5Context context;
  context.Update(text.data(), text.size());
  return context.FinalHex();
}

std::string Md5sum(const std::string& path) {
  std::string command = "md5sum '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  char out[64] = {};
  size_t n = fread(out, 1, 32, pipe);
  pclose(pipe);
  return std::string(out, n);
}

TEST(Md5, Rfc1321TestSuite) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5Of(c.text), c.digest) << "\"" << c.text << "\"";
}

TEST(Md5, FeedingNoBytesChangesNothing) {
  // A write callback may hand over zero bytes without a buffer.
  Md5Context context;
  context.Update("ab", 2);
  context.Update(nullptr, 0);
  context.Update("c", 1);
  context.Update(nullptr, 0);
  EXPECT_EQ(context.FinalHex(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, FeedingInPiecesEqualsFeedingAtOnce) {
  std::mt19937 rng(7);
  std::string data(5000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  std::string whole = Md5Of(data);
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
    Md5Context context;
    for (size_t i = 0; i < data.size(); i += piece) context.Update(data.data() + i, std::min(piece, data.size() - i));
    EXPECT_EQ(context.FinalHex(), whole) << "pieces of " << piece;
  }
}

TEST(GetFileMd5, MatchesMd5sumAtBlockAndBufferBoundaries) {
  TempDir dir;
  std::mt19937 rng(42);
  for (size_t size :
       {0u, 1u, 55u, 56u, 63u, 64u, 65u, 1023u, 1024u, 1025u, 262143u, 262144u, 262145u, 3u * 1024 * 1024 + 17}) {
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    std::string path = testing_support::WriteFile(dir / ("f" + std::to_string(size)), data);
    EXPECT_EQ(Utils::GetFileMd5(path), Md5sum(path)) << size << " bytes";
  }
}

TEST(GetFileMd5, EmptyWithoutAReadableFile) {
  TempDir dir;
  EXPECT_EQ(Utils::GetFileMd5(""), "");
  EXPECT_EQ(Utils::GetFileMd5(dir / "missing"), "");
  EXPECT_EQ(Utils::GetFileMd5(dir.path()), "");  // a folder opens but cannot be read
}

TEST(GetUrlMd5, TakesTheSegmentBeforeTheFileName) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://h/0123456789abcdef0123456789abcdef/pkg.exe", "0123456789abcdef0123456789abcdef"},
      {"pkg/only", ""},  // a single '/'
      {"no-slash", ""},
      {"https://h/abc/", "abc"},  // ends in "/": the segment before it
      {"/abc/", "abc"},
      {"https://h/d1/d2/f?x=/y", "d2"},  // the query is left out: its '/' hides nothing
      {"https://h/0123456789abcdef0123456789abcdef/pkg.exe?sig=ab/cd", "0123456789abcdef0123456789abcdef"},
      {"https://h/d1/d2/f#part/x", "d2"},  // and so is a fragment
      {"https://h/d1/d2?a#b", "d1"},
      {"https://h/%41B/f", "%41B"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils::GetUrlMd5(c.url), c.expected) << c.url;
}

TEST(ExpectedMd5, CountsOnlyWithExactly32Characters) {
  EXPECT_TRUE(Utils::IsUsableExpectedMd5(std::string(32, 'a')));
  EXPECT_FALSE(Utils::IsUsableExpectedMd5(std::string(31, 'a')));
  EXPECT_FALSE(Utils::IsUsableExpectedMd5(std::string(33, 'a')));
}

}  // namespace
