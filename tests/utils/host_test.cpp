#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "platform/file_system.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/disk_space.h"
#include "utils/folders.h"
#include "utils/network_check.h"
#include "utils/os_name.h"
#include "utils/registry.h"
#include "utils/system_facts.h"

namespace {

using testing_support::LogCapture;
using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(WindowsVersionName, NamesEveryRow) {
  struct Case {
    uint32_t major, minor, build;
    bool r2;
    const char* name;
  } cases[] = {
      {0, 0, 0, false, "XP-"},
      {4, 9, 1, false, "XP-"},
      {5, 0, 2195, false, "2K"},
      {5, 1, 2600, false, "XP"},
      {5, 2, 3790, false, "Server 2003"},
      {5, 2, 3790, true, "Server 2003 R2"},
      {5, 3, 0, false, "XP+"},
      {6, 0, 6000, false, "Vista"},
      {6, 1, 7601, false, "7"},
      {6, 2, 9200, false, "8"},
      {6, 3, 9600, false, "8.1"},
      {6, 4, 0, false, "8.1+"},
      {10, 0, 19045, false, "10"},
      {10, 0, 22631, false, "10"},
      {10, 1, 0, false, "10+"},
      {7, 1, 0x12345, false, "7.1.9029"},
      {11, 0, 5, false, "11.0.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utils::WindowsVersionName(c.major, c.minor, c.build, c.r2), c.name)
        << c.major << "." << c.minor << "." << c.build;
  }
}

TEST(GetOsName, NamesTheLinuxHost) {
  std::string family, version;
  Utils::GetOsName(family, version);
  EXPECT_EQ(family, "Linux");
  EXPECT_FALSE(version.empty());
}

TEST(CheckNetwork, BuildsTheCodeFromTheFacts) {
  struct Case {
    platform::NetworkStatus status;
    uint32_t code;
    const char* log;  // nullptr: no line
  } cases[] = {
      {{false, 0, false}, 0, nullptr},
      {{true, 0, false}, 65536, ">: GetConnectivity 0"},
      {{true, 0x40, false}, 131136, ">: get_IsConnectedToInternet:0"},
      {{true, 0x20, false}, 0x20020, ">: get_IsConnectedToInternet:0"},
      {{true, 0x40, true}, 0x40, nullptr},
  };
  for (const auto& c : cases) {
    LogCapture capture;
    EXPECT_EQ(Utils::CheckNetwork(c.status), c.code);
    auto lines = capture.Lines();
    if (c.log == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.code;
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("(Utils::CheckNetwork)"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(c.log), std::string::npos) << lines[0];
    }
  }
  Utils::CheckNetwork(
      platform::QueryNetworkStatus());  // the live query answers without hanging, whatever the bus holds
}

TEST(HardDiskManager, MeasuresAVolumeAndLogsFailures) {
  TempDir dir;
  Utils::HardDiskManager disk;
  ASSERT_TRUE(disk.CheckFreeSpace(dir.path()));
  EXPECT_GT(disk.totalBytes, 0u);
  EXPECT_LE(disk.freeBytesAvailable, disk.totalFreeBytes);
  EXPECT_LE(disk.totalFreeBytes, disk.totalBytes);
  uint64_t total = disk.totalBytes;

  LogCapture capture;
  EXPECT_FALSE(disk.CheckFreeSpace(dir / "no/such/folder"));
  EXPECT_EQ(disk.totalBytes, total);  // the last successful values stay
  ASSERT_EQ(capture.Lines().size(), 1u);
  EXPECT_NE(capture.Lines()[0].find("HardDiskManager::CheckFreeSpace FAIL code=3\r\n"), std::string::npos)
      << capture.Lines()[0];
}

TEST(CreateDirectoryPath, MakesEveryLevel) {
  TempDir dir;
  EXPECT_TRUE(Utils::CreateDirectoryPath(dir / "a/b/c"));
  EXPECT_TRUE(platform::IsDirectory(dir / "a/b/c"));
  EXPECT_TRUE(Utils::CreateDirectoryPath(dir / "a/b/c"));            // existing levels are no error
  EXPECT_TRUE(Utils::CreateDirectoryPath(dir.path() + "\\x\\y\\"));  // backslashes, trailing separator
  EXPECT_TRUE(platform::IsDirectory(dir / "x/y"));

  std::string tooLong = dir.path() + "/";
  tooLong += std::string(261 - tooLong.size(), 'z');
  EXPECT_FALSE(Utils::CreateDirectoryPath(tooLong));
  EXPECT_FALSE(platform::PathExists(tooLong));
  std::string exactly260 = tooLong.substr(0, 260);
  EXPECT_TRUE(Utils::CreateDirectoryPath(exactly260));

  testing_support::WriteFile(dir / "file", "x");
  EXPECT_FALSE(Utils::CreateDirectoryPath(dir / "file/sub"));
  // A level that cannot be made whoever runs the test (the superuser included): nothing is made in /proc.
  EXPECT_FALSE(Utils::CreateDirectoryPath("/proc/vozizur-test/sub"));
  EXPECT_FALSE(Utils::CreateDirectoryPath("/proc/vozizur-test"));
}

TEST(RegValues, RoundTripUnderTheProductKey) {
  TempDir home;
  ScopedEnv config("XDG_CONFIG_HOME", home.path());
  uint32_t type = 0;
  std::string text = "untouched";
  EXPECT_FALSE(Utils::ReadRegValue("InstallPath", type, text));
  EXPECT_EQ(text, "untouched");
  ASSERT_TRUE(Utils::WriteRegValue("InstallPath", "/opt/Vozizur"));
  ASSERT_TRUE(Utils::WriteRegValue("UnInstallEp", ""));
  ASSERT_TRUE(Utils::ReadRegValue("InstallPath", type, text));
  EXPECT_EQ(text, "/opt/Vozizur");
  EXPECT_EQ(type, Utils::kRegSz);
  ASSERT_TRUE(Utils::ReadRegValue("UnInstallEp", type, text));
  EXPECT_EQ(text, "");
  std::string store = testing_support::ReadFile(home / "ZivovaZezi/registry.ini");
  EXPECT_NE(store.find("[Software\\ZivovaZezi\\Vozizur]"), std::string::npos) << store;
}

TEST(NewGuidText, IsFreshHexOfTheGuidLayout) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string g = Utils::NewGuidText();
    ASSERT_EQ(g.size(), 32u);
    for (int j = 0; j < 32; ++j) {
      char c = g[j];
      bool lowerGroup = j >= 12 && j < 16;
      bool ok = (c >= '0' && c <= '9') || (lowerGroup ? (c >= 'a' && c <= 'f') : (c >= 'A' && c <= 'F'));
      ASSERT_TRUE(ok) << g;
    }
    EXPECT_EQ(g[12], '4') << g;  // version 4
    EXPECT_TRUE(seen.insert(g).second);
  }
}

TEST(GetTempFolder, IsPrivateAndReused) {
  TempDir base;
  ScopedEnv runtime("XDG_RUNTIME_DIR", base.path());
  std::string folder = Utils::GetTempFolder();
  ASSERT_EQ(folder, base.path() + "/~DeveveDave.92482V06UZ471O17/");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  testing_support::WriteFile(folder + "kept", "x");
  EXPECT_EQ(Utils::GetTempFolder(), folder);
  EXPECT_TRUE(platform::PathExists(folder + "kept"));

  // A folder others may write to (or a link planted in its place) is refused.
  chmod(folder.c_str(), 0777);
  EXPECT_EQ(Utils::GetTempFolder(), "");
  chmod(folder.c_str(), 0700);
  TempDir other;
  ScopedEnv runtime2("XDG_RUNTIME_DIR", other.path());
  ASSERT_EQ(symlink(base.path().c_str(), (other / "~DeveveDave.92482V06UZ471O17").c_str()), 0);
  EXPECT_EQ(Utils::GetTempFolder(), "");
}

TEST(GetTempFolder, AnotherUsersFolderOfTheSharedNameGivesAFolderOfOurOwn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  TempDir base;
  ScopedEnv runtime("XDG_RUNTIME_DIR", base.path());
  std::string shared = base / "~DeveveDave.92482V06UZ471O17";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
  std::string folder = Utils::GetTempFolder();
  EXPECT_EQ(folder, shared + ".0/");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Utils::GetTempFolder(), folder);
  // A link of another user in the shared name is passed by too; a link of our own is refused (above).
  ASSERT_EQ(rmdir(shared.c_str()), 0);
  ASSERT_EQ(symlink("/", shared.c_str()), 0);
  ASSERT_EQ(lchown(shared.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Utils::GetTempFolder(), folder);
}

}  // namespace
