#include "core/locations.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "platform/accounts.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/settings_store.h"
#include "tests/support/temp_dir.h"
#include "utils/registry.h"

using namespace testing_support;

namespace {

// A private settings store and roaming folder for one test.
struct Sandbox {
  TempDir dir;
  ScopedEnv config{"XDG_CONFIG_HOME", dir / "config"};
  ScopedEnv appData{"APPDATA", dir / "roaming"};
};

}  // namespace

TEST(LoadPreviousInstall, ReadsBothValuesAndCompletesAMissingEntry) {
  Sandbox box;
  std::string folder, entry;
  LoadPreviousInstall(folder, entry);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(entry, "");

  Utils::WriteRegValue("InstallPath", "/opt/RodoviZidovuz");
  LoadPreviousInstall(folder, entry);
  EXPECT_EQ(folder, "/opt/RodoviZidovuz");
  EXPECT_EQ(entry, "/opt/RodoviZidovuz/uninst.ep");

  Utils::WriteRegValue("UnInstallEp", "/opt/RodoviZidovuz/bin/remove.ep");
  LoadPreviousInstall(folder, entry);
  EXPECT_EQ(entry, "/opt/RodoviZidovuz/bin/remove.ep");
}

TEST(DefaultInstallFolder, FollowsThePreviousInstallationThenTheAdministratorRule) {
  TempDir dir;
  std::string entry = WriteFile(dir / "uninst.ep", "");
  struct Case {
    std::string previous, entry;
    bool account, token;
    std::string expected;
  };
  const Case cases[] = {
      {dir.path(), entry, false, false, dir.path()},
      {dir.path(), dir / "gone.ep", true, true, "/roam/raruze/RodoviZidovuz"},
      {"", "", true, true, "/roam/raruze/RodoviZidovuz"},
      {"", "", true, false, "/opt/RodoviZidovuz"},
      {"", "", false, true, "/opt/RodoviZidovuz"},
      {"", entry, false, false, "/opt/RodoviZidovuz"},
  };
  for (const Case& c : cases) {
    AdminFacts facts{c.account, c.token};
    EXPECT_EQ(DefaultInstallFolderFor(c.previous, c.entry, facts, "/roam", "/opt"), c.expected)
        << c.previous << " " << c.entry << " " << c.account << c.token;
  }
}

TEST(DefaultInstallFolder, RecordsTheAdministratorFactsItUsed) {
  Sandbox box;
  // The facts of this process and its console user; the record starts as their opposite.
  const bool token = ::geteuid() == 0;
  const bool account = platform::ConsoleUserIsAdministrator();
  AdminFacts recorded{!account, !token};
  std::string folder = DefaultInstallFolder("", "", recorded);
  EXPECT_EQ(recorded.adminAccount, account);
  EXPECT_EQ(recorded.adminToken, token);
  EXPECT_TRUE(folder.ends_with("/RodoviZidovuz")) << folder;
  EXPECT_TRUE(IsDefaultFolder(folder + "/"));
  EXPECT_FALSE(IsDefaultFolder(folder + "/sub"));
}

TEST(IsSameFolder, ComparesNormalisedFolders) {
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"/a/b", "/a/b/", true}, {"/a/b", "/a/./b", true},      {"/a/b", "/a/c/../b", true}, {"/a/b", "\\a\\b", true},
      {"/a/b", "/a/B", false}, {"/a/b", "/a/b/c", false},     {"/a/b", "a/b", false},      {"", "", false},
      {"/..", "/", true},      {"rel/x", "rel/y/../x", true},
  };
  for (const auto& [a, b, same] : cases) EXPECT_EQ(IsSameFolder(a, b), same) << a << " vs " << b;
}

TEST(KeepsExistingInstall, OnlyTheSameFolderWithIsOverrideFalseKeepsIt) {
  TempDir dir;
  std::string folder = dir / "inst";
  platform::MakeDirectory(folder);
  struct Case {
    const char* setIni;  // nullptr: no file
    std::string target;
    bool keeps;
  };
  const Case cases[] = {
      {"[Uninstall]\nIsOverride=false\n", folder, true},
      {"[Uninstall]\nIsOverride=false\n", folder + "/", true},
      {"[Uninstall]\nIsOverride=FALSE\n", folder, false},
      {"[Uninstall]\nOther=1\n", folder, false},
      {nullptr, folder, false},
      {"[Uninstall]\nIsOverride=false\n", dir / "elsewhere", false},
  };
  for (const Case& c : cases) {
    std::remove((folder + "/set.ini").c_str());
    if (c.setIni != nullptr) WriteFile(folder + "/set.ini", c.setIni);
    if (c.target != folder && c.target != folder + "/") {
      platform::MakeDirectory(c.target);
      if (c.setIni != nullptr) WriteFile(c.target + "/set.ini", c.setIni);
    }
    EXPECT_EQ(KeepsExistingInstall(c.target, folder), c.keeps) << (c.setIni ? c.setIni : "(none)") << c.target;
  }
}

TEST(PersistInstall, StoresTheEntryOnlyWhenItsFileExists) {
  Sandbox box;
  std::string folder = box.dir / "inst";
  platform::MakeDirectory(folder);
  EXPECT_EQ(PersistInstall(folder, ""), folder + "/uninst.ep");
  std::string value;
  EXPECT_TRUE(platform::ReadSetting(Utils::kProductKey, "InstallPath", value));
  EXPECT_EQ(value, folder);
  EXPECT_FALSE(platform::ReadSetting(Utils::kProductKey, "UnInstallEp", value));

  WriteFile(folder + "/uninst.ep", "x");
  EXPECT_EQ(PersistInstall(folder, ""), folder + "/uninst.ep");
  EXPECT_TRUE(platform::ReadSetting(Utils::kProductKey, "UnInstallEp", value));
  EXPECT_EQ(value, folder + "/uninst.ep");
}

TEST(WriteInstallInfo, WritesTheInformationAndSettingsFilesWithANewDeviceIdEachTime) {
  Sandbox box;
  std::string folder = box.dir / "inst";
  platform::MakeDirectory(folder);
  WriteInstallInfo(folder);
  std::string info = folder + "/set.ini";
  std::string first = platform::IniReadString(info, "Install", "DeviceID", "");
  EXPECT_EQ(platform::IniReadString(info, "Install", "APPStore", ""), "locations_tests");
  EXPECT_EQ(platform::IniReadString(info, "Install", "AppName", ""), "Vozizur");
  std::string settings = box.dir / "roaming/DizaduDudu/RodoviZidovuz/VUZerividAzurazeve.ini";
  EXPECT_EQ(platform::IniReadString(info, "Install", "VUZerividAzurazeveIni", ""), settings);
  EXPECT_TRUE(std::regex_match(platform::IniReadString(settings, "Init", "UpdateTime", ""),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  WriteInstallInfo(folder);
  std::string second = platform::IniReadString(info, "Install", "DeviceID", "");
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);
}

TEST(WriteInstallInfo, ADataFolderThatCannotBeMadeOnlySkipsTheSettingsFile) {
  Sandbox box;
  WriteFile(box.dir / "roaming", "a file where the folder should be");
  std::string folder = box.dir / "inst";
  platform::MakeDirectory(folder);
  WriteInstallInfo(folder);
  std::string info = folder + "/set.ini";
  EXPECT_EQ(platform::IniReadString(info, "Install", "AppName", ""), "Vozizur");
  EXPECT_EQ(platform::IniReadString(info, "Install", "VUZerividAzurazeveIni", "absent"), "absent");
}
