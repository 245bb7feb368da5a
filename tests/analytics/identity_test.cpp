#include <gtest/gtest.h>

#include <regex>

#include "analytics/env/device_facts.h"
#include "analytics/env/track_logger.h"
#include "analytics/env/tracker_state.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "tests/support/temp_dir.h"

using namespace raruze::tracker;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(LocalFiles, FolderIsUnderTheDataHomeAndCreated) {
  TempDir dir;
  TrackerState state;
  ResolveLocalPaths(state, "Vozizur.downloader", dir / "bin/installer", dir / "data");
  EXPECT_EQ(state.localFolder, dir / "data/VEZuzod/Vozizur.downloader/");
  EXPECT_EQ(state.configFilePath, dir / "data/VEZuzod/Vozizur.downloader/Vozizur.downloader_RIZOridadero.ini");
  EXPECT_TRUE(platform::IsDirectory(state.localFolder));
}

TEST(LocalFiles, SetIniBesideTheProgramNamesTheConfigurationFile) {
  TempDir dir;
  platform::MakeDirectory(dir / "bin");
  std::string target = dir.path() + "\\custom\\deep\\tracker.ini";  // backslashes are taken as slashes
  WriteFile(dir / "bin/Set.ini", "[Install]\nVUZerividAzurazeveIni=" + target + "\n");
  TrackerState state;
  ResolveLocalPaths(state, "App", dir / "bin/installer", dir / "data");
  EXPECT_EQ(state.configFilePath, dir / "custom/deep/tracker.ini");
  EXPECT_EQ(state.localFolder, dir / "custom/deep/");
  EXPECT_TRUE(platform::IsDirectory(dir / "custom/deep"));

  // A value without a folder is ignored.
  WriteFile(dir / "bin/Set.ini", "[Install]\nVUZerividAzurazeveIni=plain.ini\n");
  TrackerState other;
  ResolveLocalPaths(other, "App", dir / "bin/installer", dir / "data");
  EXPECT_EQ(other.localFolder, dir / "data/VEZuzod/App/");
}

TEST(Identity, FirstRunMakesAndSavesADistinctId) {
  TempDir dir;
  TrackerState state;
  ResolveLocalPaths(state, "App", "", dir.path());
  LoadIdentity(state);
  EXPECT_TRUE(std::regex_match(state.distinctId,
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
      << state.distinctId;
  EXPECT_EQ(state.primaryDistinctId, "") << "a new id is not primary until start-up makes it so";
  EXPECT_EQ(platform::IniReadString(state.configFilePath, "Base", "DistinctId", ""), state.distinctId);
  EXPECT_EQ(platform::IniReadString(state.configFilePath, "Base", "isLogined", ""), "NG");

  TrackerState again;
  ResolveLocalPaths(again, "App", "", dir.path());
  LoadIdentity(again);
  EXPECT_EQ(again.distinctId, state.distinctId);
  EXPECT_EQ(again.primaryDistinctId, state.distinctId) << "an empty primary id falls back to the distinct id";
}

TEST(Identity, StoredValuesAreReadBackAndLoginNeedsExactlyOK) {
  TempDir dir;
  TrackerState state;
  ResolveLocalPaths(state, "App", "", dir.path());
  for (const auto& [text, logged] :
       std::vector<std::pair<std::string, bool>>{{"OK", true}, {"ok", false}, {"NG", false}}) {
    WriteFile(state.configFilePath,
              "[Base]\nDistinctId=D1\nPrimaryDistinctId=P1\nUserId=U1\nUserVipLevel=3\nURL=http://x/\nisLogined=" +
                  text + "\n");
    LoadIdentity(state);
    EXPECT_EQ(state.isLogined, logged) << text;
    EXPECT_EQ(state.distinctId, "D1");
    EXPECT_EQ(state.primaryDistinctId, "P1");
    EXPECT_EQ(state.userId, "U1");
    EXPECT_EQ(state.vipLevel, 3);
    EXPECT_EQ(state.storedUrl, "http://x/");
  }
  state.isLogined = true;
  state.userId = "U2";
  SaveIdentity(state);
  WriteUninstallInfo(state, "setup.exe", "App", "1.7.6");
  std::string text = ReadFile(state.configFilePath);
  EXPECT_NE(text.find("UserId=U2"), std::string::npos) << text;
  EXPECT_NE(text.find("isLogined=OK"), std::string::npos) << text;
  EXPECT_NE(text.find("[UninstallInfo]\nAppStore=setup.exe\nAppName=App\nAppVersion=1.7.6"), std::string::npos) << text;
}

TEST(DistinctId, GuidTextAndFallbackForm) {
  const uint8_t bytes[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(FormatGuid(bytes), "12345678-9ABC-DEF0-0102-030405060708");
  EXPECT_NE(NewDistinctId(), NewDistinctId());
  std::string fallback = FallbackDistinctId();
  EXPECT_TRUE(std::regex_match(fallback, std::regex("[0-9a-f]+-[0-9a-f]+-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]+")))
      << fallback;
}

TEST(OsVersion, WindowsTable) {
  struct Case {
    uint32_t major, minor, build;
    bool is64, r2;
    const char* text;
  } cases[] = {
      {4, 0, 0, false, false, "XP-"},
      {5, 0, 0, false, false, "2K"},
      {5, 1, 0, false, false, "XP"},
      {5, 2, 0, true, false, "XP64"},
      {5, 2, 0, false, true, "Server 2003 R2"},
      {5, 2, 0, false, false, "Server 2003"},
      {5, 3, 0, false, false, "XP+"},
      {6, 0, 0, true, false, "Vista64"},
      {6, 0, 0, false, false, "Vista"},
      {6, 1, 7601, true, false, "7"},
      {6, 1, 7601, false, false, "7-32"},
      {6, 2, 0, true, false, "8"},
      {6, 2, 0, false, false, "8-32"},
      {6, 3, 0, false, false, "8.1"},
      {6, 4, 0, false, false, "8.1+"},
      {10, 0, 19045, true, false, "10"},
      {10, 0, 22000, true, false, "11"},
      {10, 1, 0, true, false, "11+"},
      {11, 2, 33, true, false, "11.2.33"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowsOsVersionText(c.major, c.minor, c.build, c.is64, c.r2), c.text)
        << c.major << "." << c.minor << "." << c.build;
  }
  EXPECT_EQ(WindowsOsVersionText(10, 0, 19045, true, false, false), "XP-");
}

TEST(OsVersion, HostFactsAndUserAgent) {
  EXPECT_EQ(MakeUserAgent("Windows", "10", true), "Mozilla/5.0(Windows 10; Win64;)");
  EXPECT_EQ(MakeUserAgent("Windows", "7-32", false), "Mozilla/5.0(Windows 7-32; Win32;)");
  std::string os, version;
  GetOsNameAndVersion(os, version);
  EXPECT_EQ(os, "Linux");
  EXPECT_EQ(UserAgent(), "Mozilla/5.0(Linux " + version + (sizeof(void*) == 8 ? "; Win64;)" : "; Win32;)"));
}

TEST(Locale, OverrideWithUnderscoreWinsElseTheUserLocale) {
  struct Case {
    const char* override_;
    const char* system;
    const char* locale;
    const char* language;
    const char* country;
  } cases[] = {
      {"pt_BR", "zh_CN.UTF-8", "pt_BR", "pt", "BR"},
      {"ptBR", "zh_CN.UTF-8", "zh_CN", "zh", "CN"},
      {"", "de_AT@euro", "de_AT", "de", "AT"},
      {"", "C.UTF-8", "", "", ""},
      {"", "POSIX", "", "", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    LocaleInfo info = ComputeLocale(c.override_, c.system);
    EXPECT_EQ(info.locale, c.locale) << c.override_ << " / " << c.system;
    EXPECT_EQ(info.language, c.language) << c.override_ << " / " << c.system;
    EXPECT_EQ(info.country, c.country) << c.override_ << " / " << c.system;
  }
}

TEST(ScreenSize, ZeroWithoutADisplayElseTheProvidersAnswer) {
  int w = -1, h = -1;
  GetScreenSize(w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  SetScreenSizeProvider([](int& width, int& height) {
    width = 1920;
    height = 1080;
    return true;
  });
  GetScreenSize(w, h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  SetScreenSizeProvider([](int& width, int& height) { return false; });
  GetScreenSize(w, h);
  EXPECT_EQ(w, 0);
  SetScreenSizeProvider(nullptr);
}

TEST(TrackLog, OpenCreatesTheFileAndKeepsItsContent) {
  TempDir dir;
  std::string path = dir / "App_ZUVAde.txt";
  {
    NativeTrackLogger log;
    log.Open(path);
    EXPECT_TRUE(log.isOpen());
    EXPECT_TRUE(platform::PathExists(path));
  }
  WriteFile(path, "kept\n");
  NativeTrackLogger log;
  log.Open(path);
  log.Close();
  EXPECT_EQ(ReadFile(path), "kept\n");
  NativeTrackLogger missing;
  missing.Open(dir / "no/such/folder/log.txt");  // not reported
  EXPECT_FALSE(missing.isOpen());
}
