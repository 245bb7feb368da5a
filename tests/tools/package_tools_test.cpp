#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "download/file_digest.h"
#include "download/package_signature.h"
#include "platform/command_line.h"
#include "platform/file_system.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tools/package_format.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

using Result = ProgramResult;

// A small product: a program, a data file and an empty folder.
std::string MakeProduct(const TempDir& dir) {
  std::string src = dir / "product";
  fs::create_directories(src + "/bin");
  fs::create_directories(src + "/empty");
  WriteFile(src + "/bin/vozizur", "#!/bin/true\n");
  fs::permissions(src + "/bin/vozizur", fs::perms(0755));
  WriteFile(src + "/data.bin", std::string(70000, '\x5a') + "end");
  return src;
}

}  // namespace

TEST(PackageBuilder, ThePackageInstallsTheFolderAndReportsThroughTheProtocol) {
  TempDir dir;
  // The setup puts the product on the desktop too: the test's own (desktop_integration_test.cpp).
  ScopedEnv home("HOME", dir / "home"), data("XDG_DATA_HOME", dir / "data"), config("XDG_CONFIG_HOME", dir / "config"),
      system("XDG_DATA_DIRS", dir / "system");
  std::string package = dir / "setup.exe";
  Result made = RunProgram({MKPACKAGE, MakeProduct(dir), package, "--exe", "bin/vozizur", "--startup", "user",
                            "--start-url", "http://127.0.0.1/hello", "--version", "3.1.4"});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  std::string folder = dir / "My Programs/Vozizur";
  Result setup = RunProgram({package, "/S", "-console=show", "-dsc=true", "-instdir=" + folder, "/D=" + folder});
  EXPECT_EQ(setup.exitCode, 0) << setup.output;
  for (const std::string& line :
       std::vector<std::string>{"Encode=UTF8\n", "InstallVersion=3.1.4\n", "InstPath=" + folder + "\n",
                                "ExePath=" + folder + "/bin/vozizur\n", "UninstEp=" + folder + "/uninst.ep\n",
                                "StartupStyle=UserStartup\n", "StartUrl=http://127.0.0.1/hello\n"}) {
    EXPECT_NE(setup.output.find(line), std::string::npos) << line << " in\n" << setup.output;
  }
  EXPECT_TRUE(setup.output.ends_with("State=Success\n")) << setup.output;
  EXPECT_EQ(ReadFile(folder + "/data.bin"), std::string(70000, '\x5a') + "end");
  EXPECT_EQ(fs::status(folder + "/bin/vozizur").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_TRUE(fs::is_directory(folder + "/empty"));
  EXPECT_EQ(fs::status(folder + "/uninst.ep").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
}

TEST(PackageBuilder, TheInstalledUninstallerRemovesWhatWasInstalledAndNothingElse) {
  TempDir dir;
  std::string package = dir / "setup.exe";
  ASSERT_EQ(RunProgram({MKPACKAGE, MakeProduct(dir), package}).exitCode, 0);
  std::string folder = dir / "inst dir";
  ASSERT_EQ(RunProgram({package, "/S", "-instdir=" + folder}).exitCode, 0);
  WriteFile(folder + "/bin/user-notes.txt", "mine");
  // The installer copies the entry away and passes the folder unquoted after "_?=". (The copy has a
  // name of its own here: the installer's tests look for its fixed name among running processes.)
  std::string copy = dir / "uninst-copy.exe";
  fs::copy_file(folder + "/uninst.ep", copy);
  Result removed = RunProgram(
      {copy, "/S", "-adminact=false", "-authorizationact=false", "-console=show", "_?=" + dir.path() + "/inst", "dir"});
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  EXPECT_TRUE(removed.output.ends_with("State=Success\n")) << removed.output;
  EXPECT_FALSE(platform::PathExists(folder + "/data.bin"));
  EXPECT_FALSE(platform::PathExists(folder + "/uninst.ep"));
  EXPECT_FALSE(platform::PathExists(folder + "/empty"));
  EXPECT_EQ(ReadFile(folder + "/bin/user-notes.txt"), "mine");
}

TEST(PackageBuilder, FailuresAreAnsweredWithAnErrorLine) {
  TempDir dir;
  std::string product = MakeProduct(dir);
  std::string failing = dir / "failing.exe";
  ASSERT_EQ(
      RunProgram({MKPACKAGE, product, failing, "--fail", "磁盘写入失败", "--uninstall-fail", "文件被占用"}).exitCode,
      0);
  std::string folder = dir / "f";
  Result setup = RunProgram({failing, "/S", "-instdir=" + folder});
  EXPECT_EQ(setup.exitCode, 1);
  EXPECT_TRUE(setup.output.ends_with("Error=磁盘写入失败\n")) << setup.output;
  Result removal = RunProgram({folder + "/uninst.ep", "/S", "_?=" + folder});
  EXPECT_TRUE(removal.output.ends_with("Error=文件被占用\n")) << removal.output;
  EXPECT_TRUE(platform::PathExists(folder + "/data.bin"));

  Result notInstalled = RunProgram({folder + "/uninst.ep", "/S", "_?=" + dir.path() + "/nothing"});
  EXPECT_NE(notInstalled.output.find("Error="), std::string::npos) << notInstalled.output;
  WriteFile(folder + "/uninst.list", "../product/data.bin\n");
  Result escaping = RunProgram({folder + "/uninst.ep", "/S", "_?=" + folder});
  EXPECT_NE(escaping.output.find("Error="), std::string::npos) << escaping.output;
  EXPECT_TRUE(platform::PathExists(product + "/data.bin"));
}

namespace {

// The signature and header chunk of a PNG of that size.
std::string PngOf(unsigned width, unsigned height) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (unsigned v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  return png + std::string("\x08\x06\0\0\0CRC!", 9);
}

}  // namespace

TEST(PackageBuilder, RefusesBadArguments) {
  TempDir dir;
  std::string product = MakeProduct(dir);
  std::string odd = WriteFile(dir / "odd.png", PngOf(50, 50)), oblong = WriteFile(dir / "oblong.png", PngOf(48, 32));
  std::string good = WriteFile(dir / "good.png", PngOf(48, 48));
  ASSERT_EQ(RunProgram({MKPACKAGE, product, dir / "o.exe", "--exe", "bin/vozizur", "--icon", good}).exitCode, 0);
  const std::vector<std::vector<std::string>> cases = {
      {MKPACKAGE},
      {MKPACKAGE, dir / "missing", dir / "o.exe"},
      {MKPACKAGE, product, dir / "o.exe", "--exe", "../x"},
      {MKPACKAGE, product, dir / "o.exe", "--exe", "bin/absent"},
      {MKPACKAGE, product, dir / "o.exe", "--startup", "sometimes"},
      {MKPACKAGE, product, dir / "o.exe", "--bogus"},
      // What the desktop is told: an id that is no file name, categories that are no list, a name of
      // two lines, icons the theme cannot hold, and desktop options for a product without a program.
      {MKPACKAGE, product, dir / "o.exe", "--exe", "bin/vozizur", "--app-id", "9lives"},
      {MKPACKAGE, product, dir / "o.exe", "--exe", "bin/vozizur", "--app-id", "my app"},
      {MKPACKAGE, product, dir / "o.exe", "--exe", "bin/vozizur", "--app-id", "../x"},
      {MKPACKAGE, product, dir / "o.exe", "--exe", "bin/vozizur", "--categories", "Game Tools;"},
      {MKPACKAGE, product, dir / "o.exe", "--exe", "bin/vozizur", "--name", "two\nlines"},
      {MKPACKAGE, product, dir / "o.exe", "--exe", "bin/vozizur", "--icon", odd},
      {MKPACKAGE, product, dir / "o.exe", "--exe", "bin/vozizur", "--icon", oblong},
      {MKPACKAGE, product, dir / "o.exe", "--exe", "bin/vozizur", "--icon", product + "/data.bin"},
      {MKPACKAGE, product, dir / "o.exe", "--exe", "bin/vozizur", "--icon", dir / "missing.png"},
      {MKPACKAGE, product, dir / "o.exe", "--name", "Vozizur"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(RunProgram(args).exitCode, 2) << args.back();
  }
}

TEST(PackagePayload, NamesThatWouldLeaveTheFolderAreUnsafe) {
  for (const std::string good : {"a", "a/b.txt", "中文/x", "a b/c"}) {
    EXPECT_TRUE(package_format::IsSafeRelativeName(good)) << good;
  }
  for (const std::string bad : {"", "/etc/passwd", "..", "a/../../b", "./a", "a//b", "a/", "a\\b", "a\nb"}) {
    EXPECT_FALSE(package_format::IsSafeRelativeName(bad)) << bad;
  }
}

TEST(Publish, LaysThePackageOutUnderItsDigest) {
  TempDir dir;
  std::string file = WriteFile(dir / "package.bin", "some package bytes");
  Result published = RunProgram({PUBLISH, file, dir / "www"});
  ASSERT_EQ(published.exitCode, 0);
  std::string md5 = Utils::GetFileMd5(file);
  EXPECT_EQ(published.output, "/" + md5 + "/package.bin\n");
  EXPECT_EQ(ReadFile(dir / ("www/" + md5 + "/package.bin")), "some package bytes");
  EXPECT_EQ(Utils::GetUrlMd5("http://127.0.0.1:1" + published.output.substr(0, published.output.size() - 1)), md5);
}

// --sign writes the signature beside the published package: stock OpenSSL verifies it, makes the same
// bytes from the same key (Ed25519 is deterministic), and the public key as the documented command
// prints it is one the installer reads and checks it with.
TEST(Publish, SignsWithAnOwnerOnlyEd25519KeyAsStockOpenSslDoes) {
  TempDir dir;
  std::string file = WriteFile(dir / "package.bin", std::string(300000, 'p') + "end");
  std::string key = dir / "key.pem";
  auto sh = [&](const std::string& script) {
    return RunProgram({"/bin/sh", "-c", "cd \"$0\" && " + script, dir.path()});
  };
  ASSERT_EQ(sh("openssl genpkey -algorithm ed25519 -out key.pem && chmod 600 key.pem").exitCode, 0);
  Result published = RunProgram({PUBLISH, file, dir / "www", "--sign", key});
  ASSERT_EQ(published.exitCode, 0) << published.output;
  std::string md5 = Utils::GetFileMd5(file);
  std::string sig = dir / ("www/" + md5 + "/package.bin.sig");
  EXPECT_EQ(ReadFile(sig).size(), 64u);
  Result verified =
      sh("openssl dgst -sha256 -binary package.bin >h && openssl pkey -in key.pem -pubout -out pub.pem && "
         "openssl pkeyutl -verify -pubin -inkey pub.pem -rawin -in h -sigfile \"" +
         sig +
         "\" && "
         "openssl pkeyutl -sign -inkey key.pem -rawin -in h -out stock.sig");
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_EQ(ReadFile(dir / "stock.sig"), ReadFile(sig));
  Result pub = sh("openssl pkey -in key.pem -pubout -outform DER | tail -c 32 | base64");
  ASSERT_EQ(pub.exitCode, 0);
  std::string sha;
  Utils::GetFileMd5(file, nullptr, &sha);
  EXPECT_TRUE(JudgeSignatureFile(ReadFile(sig), sha, ParsePackageKeys(pub.output)).good) << pub.output;

  // A key others may read, or a file that is no Ed25519 key, publishes nothing.
  ::chmod(key.c_str(), 0644);
  auto publishWith = [&](const std::string& keyFile) {
    return sh(platform::QuoteArgument(PUBLISH) + " package.bin www2 --sign " + platform::QuoteArgument(keyFile) +
              " 2>&1");
  };
  Result refused = publishWith(key);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("chmod 600"), std::string::npos) << refused.output;
  std::string notAKey =
      WriteFile(dir / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  ::chmod(notAKey.c_str(), 0600);
  refused = publishWith(notAKey);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("not an Ed25519 private key"), std::string::npos) << refused.output;
  EXPECT_FALSE(std::filesystem::exists(dir / "www2"));
}
