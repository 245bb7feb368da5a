// vozizur-installer -silent=true end to end: a package from the package builder served by nginx, the
// analytics collector of the tests, the settings store and folders in a sandbox.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/failure_words.h"
#include "app/silent_installer.h"
#include "app/single_instance_lock.h"
#include "collector_process.h"
#include "core/child_process.h"
#include "core/orchestrator.h"
#include "platform/command_line.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/process_list.h"
#include "platform/settings_store.h"
#include "tests/core/job_fixture.h"
#include "tests/support/process_state.h"
#include "tests/support/second_user.h"
#include "tests/support/temp_dir.h"
#include "utils/system_facts.h"

using namespace testing_support;
using namespace job_testing;

namespace {

struct Outcome {
  int exitCode = -1;
  std::string output;
};

class SilentMode : public ::testing::Test {
 protected:
  SilentMode() : sandbox_(dir_), server_(dir_ / "nginx", dir_ / "www") {}

  std::string Publish(const std::string& version, const std::vector<std::string>& options = {},
                      const std::vector<std::string>& publishOptions = {}) {
    std::string product = MakeProduct(dir_ / ("product-" + version), version);
    std::filesystem::create_directories(dir_ / "packages");
    return server_.Base() + MakePublishedPackage(product, dir_ / ("packages/vozizur-" + version + ".exe"), dir_ / "www",
                                                 options, publishOptions);
  }

  // Runs the installer with the silent switch, the collector and the given switches.
  Outcome Install(const std::vector<std::string>& switches, std::function<void(ChildProcess&)> during = {}) {
    const std::string collector = analyticsUrl_.empty() ? collector_.url() : analyticsUrl_;
    std::string line;
    for (const std::string& word : launcher_) line += platform::QuoteArgument(word) + " ";
    line += platform::QuoteArgument(installer_) + " -silent=true -analyticsurl=" + collector;
    for (const std::string& s : switches) line += " " + platform::QuoteArgument(s);
    ChildProcess child;
    child.Start(line);
    if (during) during(child);
    Outcome out;
    FollowChildOutput(child, OutputLoopRules{}, [&](std::string_view chunk) {
      out.output.append(chunk);
      return 0;
    });
    out.exitCode = child.Wait();
    return out;
  }

  // Install() with a tmpfs of these mount options at `point` (made here): mounted by this process when
  // it may mount, else by the installer's shell in a user and mount namespace of its own, where no
  // right to mount is needed.
  Outcome InstallOnTmpfs(const std::string& point, const std::string& options,
                         const std::vector<std::string>& switches) {
    std::filesystem::create_directories(point);
    unsigned long flags = options.rfind("ro,", 0) == 0 ? MS_RDONLY : 0;
    std::string data = flags != 0 ? options.substr(3) : options;
    if (::mount("tmpfs", point.c_str(), "tmpfs", flags, data.c_str()) == 0) {
      Outcome out = Install(switches);
      ::umount2(point.c_str(), MNT_DETACH);
      return out;
    }
    launcher_ = {"unshare",
                 "--user",
                 "--map-root-user",
                 "--mount",
                 "/bin/sh",
                 "-c",
                 "mount -t tmpfs -o \"$0\" tmpfs \"$1\" && shift && exec \"$@\"",
                 options,
                 point};
    Outcome out = Install(switches);
    launcher_.clear();
    return out;
  }

  // Every record the collector received, as one text.
  std::string Received() {
    std::string all;
    for (const std::string& r : collector_.Records("")) all += r + "\n";
    return all;
  }

  // The records kept for the next run.
  std::string Staged() { return ReadFile(dir_ / "data/VEZuzod/Vozizur.downloader/AnalyticsStaging.txt"); }

  static std::string Setting(const std::string& name) {
    std::string value;
    platform::ReadSetting("Software\\ZivovaZezi\\Vozizur", name, value);
    return value;
  }

  TempDir dir_;
  Sandbox sandbox_;
  NginxServer server_;
  analytics_test::CollectorProcess collector_;
  std::string analyticsUrl_;  // when set, the collector given to the installer in place of collector_
  // Words run in front of the installer (none: the installer itself).
  std::vector<std::string> launcher_;
  // The installer that Install() runs.
  std::string installer_ = INSTALLER;
};

// An address on 127.0.0.1 where nobody listens: every send fails at once and the records stay queued.
std::string ClosedPortUrl() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/sa?project=pc";
}

// The names of the shared objects a run of the installer opened (LD_DEBUG=files), one a line.
std::string LoadedLibraries(const std::vector<std::string>& arguments) {
  std::vector<std::string> line = {"/bin/sh", "-c", "\"$0\" \"$@\" 2>&1 | grep -o 'file=[^ ]*' | sort -u", INSTALLER};
  line.insert(line.end(), arguments.begin(), arguments.end());
  std::string output;
  ScopedEnv debug("LD_DEBUG", "files");
  RunProgram(line, &output);
  return output;
}

}  // namespace

TEST(SilentOptions, SwitchesFollowTheBooleanRule) {
  SilentOptions o = ParseSilentOptions({{"-silent", "true"}, {"-instdir", "/x y"}, {"-dsc", "false"}});
  EXPECT_TRUE(o.requested);
  EXPECT_EQ(o.folder, "/x y");
  EXPECT_FALSE(o.desktopShortcut);
  EXPECT_TRUE(o.quickLaunch);
  EXPECT_FALSE(ParseSilentOptions({{"-silent", "TRUE"}}).requested);
  EXPECT_FALSE(ParseSilentOptions({{"-ssc", ""}}).quickLaunch);
}

// Each kind in its own words; a kind without words of its own speaks of the network in general.
TEST(DownloadFailureWords, NameEachKind) {
  const struct {
    DownloadFailureKind kind;
    const char* words;
  } cases[] = {
      {DownloadFailureKind::kNoSpace, "磁盘空间不足，无法保存安装包"},
      {DownloadFailureKind::kCannotWrite, "无法写入安装包文件"},
      {DownloadFailureKind::kServerStatus, "服务器返回了错误状态"},
      {DownloadFailureKind::kServerOrTransfer, "服务器返回了错误或中断了传输"},
      {DownloadFailureKind::kTimeout, "服务器长时间没有响应"},
      {DownloadFailureKind::kNoConnection, "无法连接到下载服务器"},
      {DownloadFailureKind::kConnectionBroken, "下载连接中断"},
      {DownloadFailureKind::kSecureConnection, "无法建立安全连接"},
      {DownloadFailureKind::kDigestMismatch, "下载的安装包与校验值不符"},
      {DownloadFailureKind::kNoUsableLength, "服务器没有提供可用的安装包（错误状态或大小不足）"},
      {DownloadFailureKind::kNoDestination, "没有保存安装包的位置"},
      {DownloadFailureKind::kHttpLibraryUnavailable, "无法使用 HTTP 库 (HTTP library unavailable)"},
      {DownloadFailureKind::kSignatureInvalid,
       "安装包的签名缺失或无效，未运行安装包 (package signature missing or invalid)"},
      {DownloadFailureKind::kOther, "当前网络环境较差，请在网络通畅时进行重试"},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadFailureWords(c.kind), c.words) << int(c.kind);
}

TEST_F(SilentMode, InstallsRecordsTheInstallationAndReportsTheRun) {
  std::string folder = dir_ / "Programs/Vozizur";
  Outcome out = Install({"-instdir=" + folder, "-dsc=false", "-downloadurl=" + Publish("1.0.0")});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_NE(out.output.find("安装完成: " + folder), std::string::npos) << out.output;
  EXPECT_NE(out.output.find("100% 完成"), std::string::npos) << out.output;
  EXPECT_EQ(ReadFile(folder + "/version.txt"), "1.0.0\n");
  EXPECT_FALSE(platform::PathExists(folder + "/__Package_Vozizur.exe"));
  EXPECT_EQ(Setting("InstallPath"), folder);
  EXPECT_EQ(Setting("UnInstallEp"), folder + "/uninst.ep");
  EXPECT_EQ(platform::IniReadString(folder + "/set.ini", "Install", "APPStore", ""), "vozizur-installer");
  EXPECT_EQ(platform::IniReadString(folder + "/set.ini", "Install", "DeviceID", "").size(), 32u);
  std::string received = Received();
  for (const char* name : {"下载器启动", "开始下载大包", "大包下载完毕", "安装成功", "安装中"}) {
    EXPECT_NE(received.find(name), std::string::npos) << name << " in\n" << received;
  }
}

TEST_F(SilentMode, EveryDownloadEngineInstalls) {
  std::string url = Publish("1.0.0");
  for (const char* type : {"1", "2", "3"}) {
    std::string folder = dir_ / (std::string("inst-") + type);
    Outcome out = Install({"-instdir=" + folder, std::string("-downloadtype=") + type, "-downloadurl=" + url});
    EXPECT_EQ(out.exitCode, 0) << "DownloadType " << type << "\n" << out.output;
    EXPECT_EQ(ReadFile(folder + "/version.txt"), "1.0.0\n") << "DownloadType " << type;
  }
}

// The installer built with the maker's keys (the test-only keys a and b): every engine runs a package
// signed with key a, and none runs one published without a signature, which ends the run with exit
// code 6, words that name the signature and the reason in the analytics records.
TEST_F(SilentMode, ASigningBuildRunsOnlyPackagesItsMakersKeySigned) {
  installer_ = SIGNING_INSTALLER;
  std::string key = dir_ / "key-a.pem";
  std::filesystem::copy_file(std::string(TEST_KEYS) + "/test-only-key-a.pem", key);
  ::chmod(key.c_str(), 0600);
  std::string signedUrl = Publish("1.0.0", {}, {"--sign", key});
  std::string unsignedUrl = Publish("2.0.0");
  for (const char* type : {"1", "2", "3"}) {
    std::string folder = dir_ / (std::string("signed-") + type);
    Outcome out = Install({"-instdir=" + folder, std::string("-downloadtype=") + type, "-downloadurl=" + signedUrl});
    EXPECT_EQ(out.exitCode, 0) << "DownloadType " << type << "\n" << out.output;
    EXPECT_EQ(ReadFile(folder + "/version.txt"), "1.0.0\n") << "DownloadType " << type;

    folder = dir_ / (std::string("unsigned-") + type);
    out = Install({"-instdir=" + folder, std::string("-downloadtype=") + type, "-downloadurl=" + unsignedUrl});
    EXPECT_EQ(out.exitCode, 6) << "DownloadType " << type << "\n" << out.output;
    EXPECT_NE(out.output.find(DownloadFailureWords(DownloadFailureKind::kSignatureInvalid)), std::string::npos)
        << out.output;
    EXPECT_FALSE(std::filesystem::exists(folder + "/version.txt")) << "DownloadType " << type;
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + CDownloadInstaller::kPackageFileName)) << type;
  }
  std::string received = Received();
  EXPECT_NE(received.find("文件签名校验失败 (no signature file (HTTP 404))"), std::string::npos) << received;
}

TEST_F(SilentMode, WithoutInstdirTheDefaultFolderIsUsedAndAnUpgradeRemovesTheOldVersion) {
  Outcome first = Install({"-downloadurl=" + Publish("1.0.0")});
  ASSERT_EQ(first.exitCode, 0) << first.output;
  std::string folder = Setting("InstallPath");
  ASSERT_TRUE(folder.ends_with("/RodoviZidovuz")) << folder;
  EXPECT_TRUE(folder.starts_with(dir_.path())) << folder;  // inside the sandbox's folders
  // The next run finds the installation, removes it with its own uninstaller and installs anew.
  Outcome second = Install({"-downloadurl=" + Publish("2.0.0")});
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_NE(second.output.find("卸载旧版本"), std::string::npos) << second.output;
  EXPECT_FALSE(platform::PathExists(folder + "/data-1.0.0.bin"));
  EXPECT_EQ(ReadFile(folder + "/version.txt"), "2.0.0\n");
}

TEST_F(SilentMode, AnInstallationThatAsksToBeKeptIsNotRemoved) {
  std::string folder = dir_ / "inst";
  ASSERT_EQ(Install({"-instdir=" + folder, "-downloadurl=" + Publish("1.0.0", {"--keep-existing"})}).exitCode, 0);
  Outcome again = Install({"-instdir=" + folder, "-downloadurl=" + Publish("2.0.0")});
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(again.output.find("卸载旧版本"), std::string::npos) << again.output;
  EXPECT_TRUE(platform::PathExists(folder + "/data-1.0.0.bin"));
  EXPECT_EQ(ReadFile(folder + "/version.txt"), "2.0.0\n");
}

TEST_F(SilentMode, ExitCodesNameWhatWentWrong) {
  std::string good = Publish("1.0.0");
  std::string failing = Publish("1.0.1", {"--fail", "磁盘写入失败"});
  struct Case {
    std::vector<std::string> switches;
    int exitCode;
    std::string says;
  };
  const Case cases[] = {
      {{"-instdir=" + dir_.path() + "/quote\"d", "-downloadurl=" + good}, 3, "无效路径"},
      {{"-instdir=/proc/version/sub", "-downloadurl=" + good}, 3, "无效路径"},
      {{"-instdir=" + dir_.path() + "/a", "-downloadurl=" + server_.Base() + "/0123456789abcdef0123456789abcdef/x.exe"},
       6,
       "下载失败"},
      // A folder typed with backslashes is the folder that was made.
      {{"-instdir=" + dir_.path() + "\\c\\d\\", "-downloadurl=" + good}, 0, "安装完成: " + dir_.path() + "/c/d\n"},
      {{"-instdir=" + dir_.path() + "/b", "-downloadurl=" + failing}, 8, "安装失败: 磁盘写入失败"},
  };
  for (const Case& c : cases) {
    collector_.Reset();
    Outcome out = Install(c.switches);
    EXPECT_EQ(out.exitCode, c.exitCode) << c.switches[0] << "\n" << out.output;
    EXPECT_NE(out.output.find(c.says), std::string::npos) << out.output;
  }
  // The failure reasons reached the collector too (the last run's).
  EXPECT_NE(Received().find("安装失败原因"), std::string::npos) << Received();
}

// The case end to end: another user made the folder first, open to all (as a /tmp/RodoviZidovuz
// made by someone who knows the default name). The run refuses it before anything is downloaded.
TEST_F(SilentMode, AFolderAnotherUserMadeFirstIsAnInvalidFolder) {
  SecondUser other;
  SKIP_WITHOUT_SECOND_USER(other);
  std::string shared = dir_ / "shared";
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  LetEveryoneEnter(shared);
  ASSERT_EQ(other.Hostile({"make-folder", shared + "/RodoviZidovuz", "777"}), 0);
  Outcome out = Install({"-instdir=" + shared + "/RodoviZidovuz", "-downloadurl=" + Publish("1.0.0")});
  EXPECT_EQ(out.exitCode, 3) << out.output;
  EXPECT_NE(out.output.find("无效路径"), std::string::npos) << out.output;
  EXPECT_FALSE(platform::PathExists(shared + "/RodoviZidovuz/__Package_Vozizur.exe"));
}

// The switches come from main's arguments, not from /proc, which a confined process may lack: without
// /proc the run is still silent and takes its folder (with them lost, it would look for a display).
TEST_F(SilentMode, TheSwitchesAreReadWithoutProc) {
  if (::geteuid() != 0) GTEST_SKIP() << "hiding /proc in a mount namespace of its own needs root";
  std::string line =
      "env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY unshare --mount --propagation private sh -c " +
      platform::QuoteArgument("mount -t tmpfs none /proc && test ! -e /proc/self && exec \"$0\" \"$@\"") + " " +
      platform::QuoteArgument(INSTALLER) + " -silent=true -analyticsurl=" + collector_.url() + " " +
      platform::QuoteArgument("-instdir=" + dir_.path() + "/quote\"d");
  ChildProcess child;
  child.Start(line);
  Outcome out;
  FollowChildOutput(child, OutputLoopRules{}, [&](std::string_view chunk) {
    out.output.append(chunk);
    return 0;
  });
  out.exitCode = child.Wait();
  EXPECT_EQ(out.exitCode, 3) << out.output;
  EXPECT_NE(out.output.find("无效路径"), std::string::npos) << out.output;
}

TEST_F(SilentMode, ADownloadFailureReportsItsFivePartReason) {
  Outcome out = Install(
      {"-instdir=" + dir_.path() + "/a", "-downloadurl=" + server_.Base() + "/0123456789abcdef0123456789abcdef/x.exe"});
  EXPECT_EQ(out.exitCode, 6) << out.output;
  std::string received = Received();
  EXPECT_NE(received.find("下载失败原因"), std::string::npos) << received;
  EXPECT_NE(received.find("4.缓存读写权限=可读"), std::string::npos) << received;
}

TEST_F(SilentMode, AnOldVersionThatCannotBeRemovedStopsTheRun) {
  std::string folder = dir_ / "inst";
  ASSERT_EQ(
      Install({"-instdir=" + folder, "-downloadurl=" + Publish("1.0.0", {"--uninstall-fail", "文件被占用"})}).exitCode,
      0);
  Outcome out = Install({"-instdir=" + folder, "-downloadurl=" + Publish("2.0.0")});
  EXPECT_EQ(out.exitCode, 7) << out.output;
  EXPECT_NE(out.output.find("文件被占用"), std::string::npos) << out.output;
  EXPECT_EQ(ReadFile(folder + "/version.txt"), "1.0.0\n");
}

TEST_F(SilentMode, AFailureLineAfterTheOldVersionsSuccessDoesNotEndTheRun) {
  std::string folder = dir_ / "inst";
  ASSERT_EQ(Install({"-instdir=" + folder, "-downloadurl=" + Publish("1.0.0")}).exitCode, 0);
  // The old uninstaller reports success, then complains while the new version is being set up.
  std::string copy = Utils::GetTempFolder() + CDownloadInstaller::kUninstallerCopyName;
  platform::CopyFileOver(SCRIPTED_CHILD, folder + "/uninst.ep", 0755);
  WriteFile(copy + ".script", "out State=Success\\n\nwaitfile " + folder + "/data-2.0.0.bin\nout Error=late\\n\n");
  Outcome out = Install({"-instdir=" + folder, "-downloadurl=" + Publish("2.0.0", {"--delay", "500"})});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(ReadFile(folder + "/version.txt"), "2.0.0\n");
}

TEST_F(SilentMode, AReaderOfTheOutputThatGoesAwayDoesNotStopTheInstallation) {
  std::string folder = dir_ / "inst";
  std::string url = Publish("1.0.0");
  // Standard output and error are a pipe whose reader has gone before the first line.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  std::vector<std::string> args = {INSTALLER, "-silent=true", "-analyticsurl=" + collector_.url(), "-instdir=" + folder,
                                   "-downloadurl=" + url};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, INSTALLER, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(ReadFile(folder + "/version.txt"), "1.0.0\n");
}

TEST_F(SilentMode, TheTraceGoesToTheStateFolderAndNotToStandardError) {
  std::string folder = dir_ / "inst";
  std::string url = Publish("1.0.0");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> args = {INSTALLER, "-silent=true", "-analyticsurl=" + collector_.url(), "-instdir=" + folder,
                                   "-downloadurl=" + url};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, INSTALLER, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(out);
  EXPECT_EQ(ReadFile(err), "");
  std::string trace = ReadFile(dir_ / "state/Vozizur/installer.log");
  // Whole lines with their prefix, the job's last among them.
  size_t success = trace.find("INSTALL_SUCCESS\n");
  ASSERT_NE(success, std::string::npos) << trace;
  EXPECT_EQ(trace.compare(trace.rfind('\n', success) + 1, 2, "<P"), 0) << trace;
}

TEST_F(SilentMode, ARunningProductStopsTheRunBeforeAnythingHappens) {
  std::string product = dir_ / "vozizur.exe";
  platform::CopyFileOver(SCRIPTED_CHILD, product, 0755);
  WriteFile(product + ".script", "waitfile " + dir_.path() + "/quit\n");
  ChildProcess running;
  running.Start(product);
  Outcome out = Install({"-instdir=" + dir_.path() + "/inst", "-downloadurl=" + Publish("1.0.0")});
  WriteFile(dir_ / "quit", "");
  running.Wait();
  EXPECT_EQ(out.exitCode, 2) << out.output;
  EXPECT_NE(out.output.find("正在运行"), std::string::npos) << out.output;
  EXPECT_FALSE(platform::PathExists(dir_ / "inst"));
}

TEST_F(SilentMode, LessThanOneGibibyteFreeIsRefused) {
  std::string small = dir_ / "small";
  Outcome out =
      InstallOnTmpfs(small, "size=16m", {"-instdir=" + small + "/Vozizur", "-downloadurl=" + Publish("1.0.0")});
  EXPECT_EQ(out.exitCode, 4) << out.output;
  EXPECT_NE(out.output.find("1GB"), std::string::npos) << out.output;
}

TEST_F(SilentMode, AFolderThatCannotBeWrittenToIsRefusedBeforeTheOldVersionIsRemoved) {
  std::string old = dir_ / "old";
  ASSERT_EQ(Install({"-instdir=" + old, "-downloadurl=" + Publish("1.0.0")}).exitCode, 0);
  const std::string url = Publish("2.0.0");
  // A folder that not even the superuser can make, and one that exists on a read-only file system.
  Outcome cannotBeMade = Install({"-instdir=/proc/vozizur-test", "-downloadurl=" + url});
  EXPECT_EQ(cannotBeMade.exitCode, 3) << cannotBeMade.output;
  EXPECT_EQ(ReadFile(old + "/version.txt"), "1.0.0\n");
  std::string locked = dir_ / "locked";
  Outcome readOnly = InstallOnTmpfs(locked, "ro,size=4g", {"-instdir=" + locked, "-downloadurl=" + url});
  EXPECT_EQ(readOnly.exitCode, 3) << readOnly.output;
  EXPECT_EQ(ReadFile(old + "/version.txt"), "1.0.0\n");
}

TEST_F(SilentMode, ASecondInstallerEndsAtOnceWithMinusOne) {
  SingleInstanceLock first;
  first.Acquire("Installer_Vozizur");
  ASSERT_TRUE(first.held());
  Outcome out = Install({"-instdir=" + dir_.path() + "/inst", "-downloadurl=" + Publish("1.0.0")});
  EXPECT_EQ(out.exitCode, 255);
  EXPECT_EQ(out.output, "");
  EXPECT_FALSE(platform::PathExists(dir_ / "inst"));
  first.Release();
  EXPECT_EQ(Install({"-instdir=" + dir_.path() + "/inst", "-downloadurl=" + Publish("1.0.0")}).exitCode, 0);
}

TEST_F(SilentMode, WithoutTheSilentSwitchAndWithoutADisplayItNamesTheSwitchAndExitsWith1) {
  // Without the switch the installer opens its window; with no display to open it on it says what to
  // do instead of letting Qt abort.
  ScopedEnv noX("DISPLAY", ""), noWayland("WAYLAND_DISPLAY", ""), noPlatform("QT_QPA_PLATFORM", "");
  std::string output;
  int code = RunProgram(
      {"/bin/sh", "-c",
       platform::QuoteArgument(INSTALLER) + " -analyticsurl=" + collector_.url() + " -isenableappanalytics=false 2>&1"},
      &output);
  EXPECT_EQ(code, 1) << output;
  EXPECT_NE(output.find("-silent=true"), std::string::npos) << output;
  EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

TEST_F(SilentMode, TheIniBesideTheProgramIsReadOnceTheTraceHasItsPlace) {
  // A copy of the program beside an INI with a value too long: reading it writes a trace line, which
  // belongs in the trace, not on the terminal of whoever started the installer.
  std::filesystem::create_directories(dir_ / "bin");
  const std::string program = dir_ / "bin/vozizur-installer";
  std::filesystem::copy_file(INSTALLER, program);
  WriteFile(dir_ / "bin/RaruzeInstallerConfig.ini", "[Install]\nInstCmd=" + std::string(300, 'x') + "\n");
  ScopedEnv noX("DISPLAY", ""), noWayland("WAYLAND_DISPLAY", ""), noPlatform("QT_QPA_PLATFORM", "");
  ScopedEnv state("XDG_STATE_HOME", dir_ / "state"), defaultTrace("VOZIZUR_DEBUG_LOG", "");
  std::string output;
  int code = RunProgram(
      {"/bin/sh", "-c",
       platform::QuoteArgument(program) + " -analyticsurl=" + collector_.url() + " -isenableappanalytics=false 2>&1"},
      &output);
  EXPECT_EQ(code, 1) << output;
  EXPECT_EQ(output.find("was cut"), std::string::npos) << output;
  std::string trace;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "state/Vozizur")) trace += ReadFile(entry.path());
  EXPECT_NE(trace.find("the value of InstCmd is longer than 259 characters and was cut"), std::string::npos) << trace;
}

TEST_F(SilentMode, EndingTheInstallerEndsTheSetupProgramItRuns) {
  // The setup program pauses for a minute after each file it installs.
  std::string url = Publish("1.0.0", {"--delay", "60000"});
  for (int sig : {SIGTERM, SIGHUP}) {
    std::string folder = dir_ / ("inst-" + std::to_string(sig));
    Outcome out = Install({"-instdir=" + folder, "-downloadurl=" + url}, [&](ChildProcess& child) {
      for (int i = 0; i < 3000 && !platform::PathExists(folder + "/bin"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      child.Signal(sig);
    });
    EXPECT_EQ(out.exitCode, 128 + sig) << out.output;
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
      ended = platform::FindProcessByName(CDownloadInstaller::kPackageFileName) == 0;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ended) << "signal " << sig;
  }
}

TEST_F(SilentMode, EndingOrCrashingEndsTheSetupProgramAndWhatItStarted) {
  // The package is the scripted child (padded past the single-stream engine's minimum), acting out the
  // script placed beside where it will run: it starts a helper of its own, reports progress and works
  // for a minute.
  std::filesystem::create_directories(dir_ / "packages");
  std::string package = dir_ / "packages/lingering.exe";
  platform::CopyFileOver(SCRIPTED_CHILD, package, 0755);
  { std::ofstream(package, std::ios::app) << std::string(1200 * 1024, '\0'); }
  std::string path;
  ASSERT_EQ(RunProgram({PUBLISH, package, dir_ / "www"}, &path), 0);
  std::string url = server_.Base() + path.substr(0, path.find('\n'));
  for (int sig : {SIGTERM, SIGSEGV}) {
    std::string folder = dir_ / ("inst-" + std::to_string(sig));
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/" + CDownloadInstaller::kPackageFileName + ".script",
              "grandchild " + folder + "/helper.pid\nwaitfile " + folder + "/helper.pid\npid " + folder +
                  "/program.pid\nout Progress=0.5\\n\nsleep 60000\n");
    Outcome out = Install({"-instdir=" + folder, "-downloadurl=" + url}, [&](ChildProcess& child) {
      for (int i = 0; i < 3000 && !platform::PathExists(folder + "/program.pid"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      child.Signal(sig);
    });
    EXPECT_EQ(out.exitCode, 128 + sig) << out.output;
    int program = ReadPidFile(folder + "/program.pid"), helper = ReadPidFile(folder + "/helper.pid");
    ASSERT_GT(program, 0) << "signal " << sig << "\n" << out.output;
    ASSERT_GT(helper, 0) << "signal " << sig;
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
      ended = ProcessHasEnded(program) && ProcessHasEnded(helper);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ProcessHasEnded(program)) << "signal " << sig;
    EXPECT_TRUE(ProcessHasEnded(helper)) << "signal " << sig << ": what the setup program started";
    ::kill(program, SIGKILL);
    ::kill(helper, SIGKILL);
  }
}

TEST_F(SilentMode, AFileSizeLimitFailsTheDownloadInsteadOfKillingTheInstaller) {
  std::string url = Publish("1.0.0");
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 512 * 1024;  // the package is larger; the installer inherits the limit
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Outcome out = Install({"-instdir=" + dir_.path() + "/inst", "-downloadurl=" + url});
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(out.exitCode, 6) << out.output;
  EXPECT_NE(out.output.find("下载失败"), std::string::npos) << out.output;
}

// The HTTP library is opened when the installer first needs it. A system where it cannot be opened, or
// lacks a function, fails the downloads of the two libcurl engines with the download failure (the
// analytics records are lost); the system engine, which does not use it, still installs.
TEST_F(SilentMode, WithoutAUsableHttpLibraryTheLibcurlEnginesFailTheDownload) {
  std::string url = Publish("1.0.0");
  // A library under libcurl's name that has none of its functions.
  std::filesystem::create_directories(dir_ / "fake-libs");
  std::filesystem::copy_file("/lib/x86_64-linux-gnu/libz.so.1", dir_ / "fake-libs/libcurl.so.4");
  const char* old = std::getenv("LD_LIBRARY_PATH");
  const std::string kept = old ? old : "";
  ::setenv("LD_LIBRARY_PATH", (dir_ / "fake-libs").c_str(), 1);
  struct Case {
    const char* type;
    int exitCode;
  };
  for (const Case& c : {Case{"1", 6}, Case{"3", 6}, Case{"2", 0}}) {
    std::string folder = dir_ / (std::string("inst-") + c.type);
    Outcome out = Install({"-instdir=" + folder, std::string("-downloadtype=") + c.type, "-downloadurl=" + url});
    EXPECT_EQ(out.exitCode, c.exitCode) << "DownloadType " << c.type << "\n" << out.output;
    if (c.exitCode != 0) {
      EXPECT_NE(out.output.find("下载失败"), std::string::npos) << out.output;
      // The cause is the library, not the server or the network.
      EXPECT_NE(out.output.find("HTTP library unavailable"), std::string::npos) << out.output;
    }
  }
  if (old) {
    ::setenv("LD_LIBRARY_PATH", kept.c_str(), 1);
  } else {
    ::unsetenv("LD_LIBRARY_PATH");
  }
}

TEST_F(SilentMode, ACrashIsReportedAndTheProcessStillDies) {
  std::string url = Publish("1.0.0", {"--delay", "400"});
  Outcome out = Install({"-instdir=" + dir_.path() + "/inst", "-downloadurl=" + url}, [&](ChildProcess& child) {
    // Once the setup program is running, the installer receives a fault signal.
    for (int i = 0; i < 3000 && !platform::PathExists(dir_ / "inst/bin"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child.Signal(SIGSEGV);
  });
  EXPECT_EQ(out.exitCode, 128 + SIGSEGV) << out.output;
  std::string received = Received();
  EXPECT_NE(received.find("崩溃退出"), std::string::npos) << received;
  EXPECT_NE(received.find("\"app_crashed_reason\":\"崩溃\""), std::string::npos) << received;
}

// A second installer and a run without a display end before any job: neither loads the HTTP library
// (nor the network stack under it) only to clean it up again.
TEST_F(SilentMode, ASecondInstallerAndARunWithoutADisplayLoadNoHttpLibrary) {
  ScopedEnv noX("DISPLAY", ""), noWayland("WAYLAND_DISPLAY", ""), noPlatform("QT_QPA_PLATFORM", "");
  const std::string collector = "-analyticsurl=" + collector_.url();
  std::string withoutDisplay = LoadedLibraries({collector});
  SingleInstanceLock first;
  first.Acquire("Installer_Vozizur");
  ASSERT_TRUE(first.held());
  std::string second = LoadedLibraries({"-silent=true", collector, "-instdir=" + dir_.path() + "/inst"});
  for (const std::string* loaded : {&withoutDisplay, &second}) {
    EXPECT_NE(loaded->find("libQt6Core"), std::string::npos) << "LD_DEBUG said nothing:\n" << *loaded;
    EXPECT_EQ(loaded->find("libcurl"), std::string::npos) << *loaded;
    EXPECT_EQ(loaded->find("libssl"), std::string::npos) << *loaded;
  }
}

// SIGTERM, SIGINT and SIGHUP end the installer, but the run's analytics records are kept for the next
// run (staged, without waiting for the network).
TEST_F(SilentMode, ATerminationSignalStagesTheRecordsOfTheRun) {
  // The setup program pauses for a minute after each file it installs; the collector never takes a
  // record, so every record is still queued when the signal comes.
  analyticsUrl_ = ClosedPortUrl();
  std::string url = Publish("1.0.0", {"--delay", "60000"});
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    std::filesystem::remove(dir_ / "data/VEZuzod/Vozizur.downloader/AnalyticsStaging.txt");
    std::string folder = dir_ / ("inst-" + std::to_string(sig));
    Outcome out = Install({"-instdir=" + folder, "-downloadurl=" + url}, [&](ChildProcess& child) {
      for (int i = 0; i < 3000 && !platform::PathExists(folder + "/bin"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      child.Signal(sig);
    });
    EXPECT_EQ(out.exitCode, 128 + sig) << out.output;
    std::string staged = Staged();
    for (const char* record : {"安装中", "开始下载大包", "大包下载完毕"}) {
      EXPECT_NE(staged.find(record), std::string::npos) << "signal " << sig << ": " << record << "\n" << staged;
    }
  }
}

// A libcurl on LD_LIBRARY_PATH whose initialisation never returns, or crashes: a second installer still
// ends at once, a silent run fails its download naming the library (after a bounded wait) and ends, and
// a crash in the library is reported and kept for the next run while the process still dies of it. A
// hang is ended by `timeout` (exit code 124).
TEST_F(SilentMode, ABrokenHttpLibraryIsNamedAndNeverHangsOrLosesTheCrashReport) {
  std::string url = Publish("1.0.0");
  ScopedEnv libraries("LD_LIBRARY_PATH", BROKEN_CURL_DIR);
  const std::vector<std::string> run = {"timeout",
                                        "120",
                                        INSTALLER,
                                        "-silent=true",
                                        "-analyticsurl=" + ClosedPortUrl(),
                                        "-downloadurl=" + url,
                                        "-instdir=" + dir_.path() + "/inst"};
  {
    ScopedEnv broken("VOZIZUR_BROKEN_CURL", "hang");
    {
      SingleInstanceLock first;
      first.Acquire("Installer_Vozizur");
      ASSERT_TRUE(first.held());
      EXPECT_EQ(RunProgram(run), 255);
    }
    std::string output;
    EXPECT_EQ(RunProgram(run, &output), 6) << output;
    EXPECT_NE(output.find("HTTP library unavailable"), std::string::npos) << output;
  }
  {
    ScopedEnv broken("VOZIZUR_BROKEN_CURL", "crash");
    std::string output;
    EXPECT_EQ(RunProgram(run, &output), 128 + SIGSEGV) << output;
    EXPECT_NE(Staged().find("崩溃退出"), std::string::npos) << Staged();
  }
}
