#include "download/following_digest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "download/md5_context.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

std::string Md5Of(const std::string& text) {
  Md5Context context;
  context.Update(text.data(), text.size());
  return context.FinalHex();
}

void Append(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  ASSERT_EQ(std::fclose(f), 0);
}

std::string Bytes(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
  return bytes;
}

TEST(FollowingDigest, FollowsTwoGrowingPartsInPackageOrder) {
  // Part 1 arrives before part 0 is complete; it is fed only once part 0 has been fed whole, and the
  // digest is that of part 0 followed by part 1.
  TempDir dir;
  std::string a = Bytes(300000, 1), b = Bytes(200001, 2);
  std::string p0 = dir / "p_0", p1 = dir / "p_1";
  FollowingDigest digest({{p0, static_cast<int64_t>(a.size())}, {p1, static_cast<int64_t>(b.size())}});
  EXPECT_FALSE(digest.CatchUp(INT64_MAX)) << "no file yet";
  Append(p0, a.substr(0, 100000));
  Append(p1, b.substr(0, 150000));
  EXPECT_TRUE(digest.CatchUp(INT64_MAX));
  EXPECT_EQ(digest.fed(), 100000);
  Append(p0, a.substr(100000));
  EXPECT_TRUE(digest.CatchUp(250000));
  EXPECT_EQ(digest.fed(), 350000) << "the budget, part 0 finished and part 1 begun";
  Append(p1, b.substr(150000));
  EXPECT_EQ(digest.Finish({p0, p1}), Md5Of(a + b));
}

TEST(FollowingDigest, IrregularFilesLeaveTheDigestEmpty) {
  // Each case disturbs a followed file once 1000 of its 4000 bytes have been fed, lets the digest look
  // at it, then writes the file to its full length again.
  using Step = std::function<void(const std::string& path)>;
  const std::string bytes = Bytes(4000, 1);
  auto appendRest = [&](const std::string& path) { Append(path, bytes.substr(1000)); };
  struct Case {
    const char* what;
    Step disturb, complete;
  } cases[] = {
      {"a part file that shrank", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 500), 0); },
       [&](const std::string& path) { Append(path, bytes.substr(500)); }},
      {"a part file replaced by another one",
       [&](const std::string& path) {
         ASSERT_EQ(std::remove(path.c_str()), 0);
         WriteFile(path, bytes.substr(0, 1000));
       },
       appendRest},
      {"a part file that outgrew its range", [&](const std::string& path) { Append(path, bytes.substr(1000) + "x"); },
       [](const std::string&) {}},
      {"a part file deleted", [](const std::string& path) { std::remove(path.c_str()); }, [](const std::string&) {}},
      {"a part file left short", [&](const std::string& path) { Append(path, bytes.substr(1000, 10)); },
       [](const std::string&) {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir / "p_0";
    FollowingDigest digest({{path, 4000}});
    Append(path, bytes.substr(0, 1000));
    EXPECT_TRUE(digest.CatchUp(INT64_MAX)) << c.what;
    c.disturb(path);
    digest.CatchUp(INT64_MAX);
    c.complete(path);
    EXPECT_EQ(digest.Finish({path}), "") << c.what;
  }
}

TEST(FollowingDigest, FirstFileGrownByTheJoinBeforeItWasFedWholeStillGivesThePackagesDigest) {
  // The digest lags behind: both parts are complete while part 0 is fed only in part. The join then
  // appends part 1 to part 0's file; with the lengths declared reached, only part 0's own bytes are
  // fed from it, and part 1 from its own file.
  TempDir dir;
  std::string a = Bytes(300000, 5), b = Bytes(300001, 6);
  std::string p0 = dir / "p_0", p1 = dir / "p_1";
  FollowingDigest digest({{p0, static_cast<int64_t>(a.size())}, {p1, static_cast<int64_t>(b.size())}});
  Append(p0, a);
  Append(p1, b);
  EXPECT_TRUE(digest.CatchUp(1000));
  digest.LengthsReached();
  Append(p0, b);
  EXPECT_EQ(digest.Finish({p0, p1}), Md5Of(a + b));
}

TEST(FollowingDigest, AnotherFileWithTheSameBytesIsNotTheOneFollowed) {
  TempDir dir;
  std::string bytes = Bytes(500000, 3), part = dir / "pkg.part";
  FollowingDigest digest({{part, FollowingDigest::kUnknownLength}});
  Append(part, bytes);
  EXPECT_TRUE(digest.CatchUp(INT64_MAX));
  WriteFile(dir / "other", bytes);
  EXPECT_EQ(digest.Finish({dir / "other"}), "");
}

TEST(FollowingDigest, PartialFileGrownOverSeveralTransfersHoldsForItsRenamedDestination) {
  TempDir dir;
  std::string bytes = Bytes(700000, 4), part = dir / "pkg.part", dest = dir / "pkg";
  FollowingDigest digest({{part, FollowingDigest::kUnknownLength}});
  Append(part, bytes.substr(0, 1000));
  EXPECT_TRUE(digest.CatchUp(INT64_MAX));
  Append(part, bytes.substr(1000, 300000));
  EXPECT_TRUE(digest.CatchUp(INT64_MAX));
  Append(part, bytes.substr(301000));
  ASSERT_EQ(std::rename(part.c_str(), dest.c_str()), 0);
  EXPECT_EQ(digest.Finish({dest}), Md5Of(bytes));
}

TEST(FollowingDigest, AnotherThreadWaitsUntilTheBytesHaveBeenFedOrTheDigestEnds) {
  // The segmented engine's join waits so before it discards what it has copied: a wait that ended
  // early would let the digest read zeros, one that never ended would hang the join.
  TempDir dir;
  std::string a = Bytes(3000000, 3);
  std::string p0 = dir / "p_0";
  Append(p0, a.substr(0, 1000000));
  FollowingDigest digest({{p0, static_cast<int64_t>(a.size())}});
  int64_t fedWhenPassed = -1;
  std::thread waiter([&] {
    digest.WaitUntilPassed(1500000);
    fedWhenPassed = digest.fed();
  });
  ASSERT_TRUE(digest.CatchUp(INT64_MAX));
  Append(p0, a.substr(1000000));
  ASSERT_TRUE(digest.CatchUp(INT64_MAX));
  waiter.join();
  EXPECT_GE(fedWhenPassed, 1500000);

  std::thread pastTheEnd([&] { digest.WaitUntilPassed(INT64_MAX); });  // ends with Finish
  EXPECT_EQ(digest.Finish({p0}), Md5Of(a));
  pastTheEnd.join();
}

TEST(FollowingDigest, AWaitEndsWhenTheDigestGivesUp) {
  TempDir dir;
  std::string p0 = dir / "p_0";
  Append(p0, Bytes(4000, 4));
  FollowingDigest digest({{p0, 8000}});
  ASSERT_TRUE(digest.CatchUp(INT64_MAX));
  std::thread waiter([&] { digest.WaitUntilPassed(5000); });  // bytes that will never come
  ASSERT_EQ(truncate(p0.c_str(), 1000), 0);
  EXPECT_FALSE(digest.CatchUp(INT64_MAX));
  waiter.join();
  EXPECT_TRUE(digest.gaveUp());
}

}  // namespace
