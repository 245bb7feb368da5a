#include "platform/random_access_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

using platform::RandomAccessFile;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Bytes(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 13 + i / 509);
  return bytes;
}

// Appends `from` to `to` with CopyRangeTo, as the segmented engine's join does; the count copied.
int64_t AppendWithCopyRange(const std::string& from, const std::string& to, int64_t count) {
  RandomAccessFile in, out;
  if (!in.OpenForReading(from) || !out.OpenForWriting(to)) return -2;
  int64_t at = out.Size();
  int64_t copied = in.CopyRangeTo(out, 0, at, count);
  return out.Close() ? copied : -3;
}

// Whether the file system of `path` gives back the storage of a range of a file, asked of the system
// directly, so that a fault of DiscardRange fails its test rather than skipping it.
bool FileSystemPunchesHoles(const std::string& path) {
  WriteFile(path, std::string(1 << 16, 'x'));
  int fd = open(path.c_str(), O_RDWR);
  bool punched = fd >= 0 && fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 1 << 16) == 0;
  if (fd >= 0) close(fd);
  return punched;
}

class CopyRange : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { platform::RefuseInKernelCopyForTesting(GetParam()); }
  void TearDown() override { platform::RefuseInKernelCopyForTesting(false); }
};

TEST_P(CopyRange, AppendsOneFileToAnother) {
  TempDir dir;
  std::string head = Bytes(1000003, 1), tail = Bytes(2500001, 2);
  WriteFile(dir / "a", head);
  WriteFile(dir / "b", tail);
  EXPECT_EQ(AppendWithCopyRange(dir / "b", dir / "a", static_cast<int64_t>(tail.size())),
            static_cast<int64_t>(tail.size()));
  EXPECT_TRUE(ReadFile(dir / "a") == head + tail);
}

TEST_P(CopyRange, StopsWhereTheSourceEnds) {
  TempDir dir;
  std::string tail = Bytes(5000, 3);
  WriteFile(dir / "a", "x");
  WriteFile(dir / "b", tail);
  EXPECT_EQ(AppendWithCopyRange(dir / "b", dir / "a", 9000), 5000);
  EXPECT_TRUE(ReadFile(dir / "a") == "x" + tail);
}

TEST_P(CopyRange, IntoAFileOpenForReadingOnlyFails) {
  TempDir dir;
  WriteFile(dir / "a", "x");
  WriteFile(dir / "b", Bytes(5000, 3));
  RandomAccessFile in, out;
  ASSERT_TRUE(in.OpenForReading(dir / "b"));
  ASSERT_TRUE(out.OpenForReading(dir / "a"));
  EXPECT_EQ(in.CopyRangeTo(out, 0, 1, 5000), -1);
  EXPECT_EQ(ReadFile(dir / "a"), "x");
}

INSTANTIATE_TEST_SUITE_P(InKernelOrBuffered, CopyRange, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Buffered" : "InKernel"; });

TEST(CopyRange, BetweenFileSystemsThatCannotCopyInsideTheSystemFallsBackToTheBuffer) {
  // The shared-memory file system and the build's file system: the system refuses to copy between
  // them by itself on most kernels, and the copy must still be whole.
  struct stat shm, here;
  TempDir dir;
  if (stat("/dev/shm", &shm) != 0 || stat(dir.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
      access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system to copy from";
  }
  std::string source = "/dev/shm/vozizur-copy-range-" + std::to_string(getpid());
  std::string tail = Bytes(3000017, 4);
  WriteFile(source, tail);
  WriteFile(dir / "a", "head");
  int64_t copied = AppendWithCopyRange(source, dir / "a", static_cast<int64_t>(tail.size()));
  unlink(source.c_str());
  EXPECT_EQ(copied, static_cast<int64_t>(tail.size()));
  EXPECT_TRUE(ReadFile(dir / "a") == "head" + tail);
}

TEST(RandomAccessFile, DiscardedRangeReadsAsZerosAndTheRestAndTheSizeStay) {
  TempDir dir;
  const int64_t kStep = 1 << 20;  // whole blocks, as the join discards them, and one that is not
  std::string bytes = Bytes(3 * kStep + 777, 5);
  std::string path = WriteFile(dir / "a", bytes);
  RandomAccessFile readOnly;
  ASSERT_TRUE(readOnly.OpenForReading(path));
  EXPECT_FALSE(readOnly.DiscardRange(0, kStep)) << "a file open for reading only is left alone";
  RandomAccessFile file;
  ASSERT_TRUE(file.OpenForUpdate(path));
  if (!FileSystemPunchesHoles(dir / "probe")) GTEST_SKIP() << "this file system cannot discard a range";
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  ASSERT_TRUE(file.DiscardRange(kStep, kStep + 777));
  EXPECT_FALSE(file.DiscardRange(-1, 10));
  EXPECT_FALSE(file.DiscardRange(0, 0));
  ASSERT_TRUE(file.Close());
  std::string expected = bytes;
  expected.replace(kStep, kStep + 777, std::string(kStep + 777, '\0'));
  EXPECT_TRUE(ReadFile(path) == expected);
  // The whole step in the range gives its storage back (zeros written in its place would not).
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_LE(after.st_blocks * 512, before.st_blocks * 512 - kStep);
}

TEST(RandomAccessFile, IsFileAtTellsTheOpenFileFromAnotherOneOfTheSameName) {
  TempDir dir;
  std::string path = WriteFile(dir / "a", "one");
  RandomAccessFile file;
  ASSERT_TRUE(file.OpenForReading(path));
  EXPECT_TRUE(file.IsFileAt(path));
  ASSERT_EQ(rename(path.c_str(), (dir / "b").c_str()), 0);
  EXPECT_TRUE(file.IsFileAt(dir / "b"));
  EXPECT_FALSE(file.IsFileAt(path)) << "nothing there";
  WriteFile(path, "one");
  EXPECT_FALSE(file.IsFileAt(path)) << "another file of the same name and content";
}

}  // namespace
